#pragma once

// What the finalisation takes from ffprobe's JSON about a source: the first audio
// stream's sample rate, and the source's tags as FLAC's and MP3's files carry them.
// ffmpeg reads every container's own tags (a WAV's INFO list and ID3 chunk, an
// AIFF's text chunks, a FLAC's Vorbis comments, an MP3's ID3 tag) into one set of
// generic keys ("title", "artist", "album", "date", "genre", "comment", "track",
// ...), which its muxers write as each format's tags again; these functions
// decide which of them travel to the stems, and within which limits.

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
//   ID3 frames) and, of a WAV source, the broadcast extension's fields, which
//   FLAC and MP3 have no place for;
// - an AIFF's author is the artist when no artist is given;
// - keys are lower case, printable ASCII without "="; values lose their control
//   characters (line breaks become line feeds) and tags beyond the limits above go.
// Never throws: output that is not ffprobe's gives no tags.
SourceTags tagsFromProbe(const QByteArray& json, bool wavSource);

// The "sample_rate" of the first stream whose "codec_type" is "audio" in ffprobe's
// JSON (-show_entries stream=codec_type,sample_rate); 0 when there is none or it
// is not a whole number of hertz that fits an int. Never throws.
int sampleRateFromProbe(const QByteArray& json);

} // namespace velmo
