#pragma once

// The one table of the formats a song's files are written in. The engines always
// deliver 32-bit float WAVs at the model's rate; the finalisation turns them into
// the chosen row with ffmpeg (encodecommand.h builds its arguments from the row).
// Nothing else knows a codec: a new format is a row here, and its tests.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// How a format carries the source's metadata.
enum class TagStyle {
    WavChunks,      // a WAV source's chunks appended as they stand (wavmetadata.h)
    VorbisComments, // the source's tags as FLAC's Vorbis comments
    Id3v2,          // the source's tags as an ID3v2.3 tag
};

struct OutputFormat {
    QString value;        // in the settings file and on the command line: "flac-24"
    QString label;        // in the window: "FLAC 24-bit"
    QString extension;    // of every file of the song: ".flac"
    QString muxer;        // ffmpeg's container
    QString codec;        // ffmpeg's encoder
    QString sampleFormat; // what the resampler hands the encoder
    int bitDepth = 0;     // bits per sample in the file; 0 for a lossy codec
    bool dither = false;  // triangular dither as the samples are reduced to bitDepth
    TagStyle tags = TagStyle::WavChunks;
    QStringList codecOptions; // after the codec, e.g. the bit rate
    QList<int> sampleRates;   // the only rates the codec takes; empty: any up to maxSampleRate
    int maxSampleRate = 0;

    friend bool operator==(const OutputFormat& a, const OutputFormat& b) { return a.value == b.value; }
};

// In the order the window and the help list them; the first is the default, the
// engines' own format, whose files are the engines' as they stand.
const QList<OutputFormat>& outputFormats();
const OutputFormat& defaultOutputFormat();

// The row of a value, trimmed and in any letter case; none for a value no row has.
std::optional<OutputFormat> outputFormatNamed(const QString& value);
// The row of a window label, matched exactly.
std::optional<OutputFormat> outputFormatLabelled(const QString& label);
// Every row's value, joined by "," (for messages and the help).
QString outputFormatValues();

// Whether files of this format can hold samples at `rate` Hz.
bool takesSampleRate(const OutputFormat& format, int rate);

} // namespace velmo
