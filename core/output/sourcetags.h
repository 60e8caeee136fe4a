#pragma once

// The source's tags as FLAC's and MP3's files carry them, and what the
// finalisation takes from ffprobe's JSON about a source. Tags go by ffmpeg's
// generic keys ("title", "artist", "album", "date", "genre", "comment", "track",
// ...), which its muxers write as each format's own tags (Vorbis comments, ID3v2
// frames). ffmpeg reads a FLAC's, an MP3's and an AIFF's tags into them; a WAV's
// INFO list is read here, as ffmpeg would fold the broadcast extension's fields
// into the same keys (its description as the comment, its date as the date).

#include "core/output/riffchunks.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace velmo {

struct SourceTag {
    QString key;   // ffmpeg's generic key, lower case
    QString value; // text, without control characters other than tab and line feed

    friend bool operator==(const SourceTag&, const SourceTag&) = default;
};
// In the order of their keys.
using SourceTags = QList<SourceTag>;

// Limits within which every format can hold the tags, far below its own (a FLAC
// comment block's 16 MB, an ID3v2 tag's 256 MB) and below what one argument of a
// child's command line may be: a tag beyond them is dropped.
inline constexpr qsizetype MAX_TAG_KEY_LENGTH = 64;
inline constexpr qsizetype MAX_TAG_VALUE_BYTES = 16 * 1024; // UTF-8
inline constexpr qsizetype MAX_TAGS = 64;
inline constexpr qsizetype MAX_TAGS_BYTES = 256 * 1024;

// The tags of ffprobe's "format" object (-show_entries format_tags), fit for the
// stems of any separation:
// - dropped: what describes the source's encoding rather than the song (its
//   encoder, gapless and loudness data, channel mask, embedded cue sheet, private
//   ID3 frames);
// - an AIFF's author is the artist when no artist is given;
// - keys are lower case, printable ASCII without "="; values lose their control
//   characters (line breaks become line feeds), and tags beyond the limits above go.
// Never throws: output that is not ffprobe's gives no tags.
SourceTags tagsFromProbe(const QByteArray& json);

// The text tags of a WAV source's INFO lists among its chunks (_extract_wav_metadata),
// by ffmpeg's names for them: INAM title, IART artist, IPRD album, ICRD date, IGNR
// genre, ICMT comment, ITRK or IPRT track, ICOP copyright, ILNG language, ITCH
// encoded_by. Each text ends at its first NUL; it is read as UTF-8 when it is that,
// else as Latin-1, which older writers use. Fit as tagsFromProbe's are; the first
// of a repeated id stands. Never throws.
SourceTags tagsFromInfoList(const WavChunkList& chunks);

// The "sample_rate" of the first stream whose "codec_type" is "audio" in ffprobe's
// JSON (-show_entries stream=codec_type,sample_rate); 0 when there is none or it
// is not a whole number of hertz that fits an int. Never throws.
int sampleRateFromProbe(const QByteArray& json);
// The channels of the first audio stream in ffprobe's JSON (stream=codec_type,channels);
// 0 when there is none or it says no count.
int channelsFromProbe(const QByteArray& json);

} // namespace velmo
