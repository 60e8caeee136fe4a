#include "core/output/outputformat.h"

namespace velmo {

namespace {

// MPEG-1 Layer III's rates: the only ones at which 320 kbps is a legal bit rate.
const QList<int> MPEG1_RATES = {32000, 44100, 48000};
// Every rate of MPEG-1, 2 and 2.5 Layer III; a variable bit rate suits them all.
const QList<int> MPEG_RATES = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
// FLAC's frame header codes rates up to 655350 Hz.
constexpr int FLAC_MAX_RATE = 655350;
// A WAV's rate field is 32 bits wide; the resampler's own limit is lower still.
constexpr int WAV_MAX_RATE = 768000;

QList<OutputFormat> makeFormats()
{
    const QString wav = QStringLiteral(".wav");
    const QString flac = QStringLiteral(".flac");
    const QString mp3 = QStringLiteral(".mp3");
    // 24-bit samples travel as 32-bit ones with the low byte unused (s32); the
    // MP3 encoder takes planar float, so nothing is reduced before it.
    return {
        {QStringLiteral("wav-f32"),
         QStringLiteral("WAV 32-bit float"),
         wav,
         QStringLiteral("wav"),
         QStringLiteral("pcm_f32le"),
         QStringLiteral("flt"),
         32,
         false,
         TagStyle::WavChunks,
         {},
         {},
         WAV_MAX_RATE},
        {QStringLiteral("wav-24"),
         QStringLiteral("WAV 24-bit"),
         wav,
         QStringLiteral("wav"),
         QStringLiteral("pcm_s24le"),
         QStringLiteral("s32"),
         24,
         false,
         TagStyle::WavChunks,
         {},
         {},
         WAV_MAX_RATE},
        {QStringLiteral("wav-16"),
         QStringLiteral("WAV 16-bit"),
         wav,
         QStringLiteral("wav"),
         QStringLiteral("pcm_s16le"),
         QStringLiteral("s16"),
         16,
         true,
         TagStyle::WavChunks,
         {},
         {},
         WAV_MAX_RATE},
        {QStringLiteral("flac-24"),
         QStringLiteral("FLAC 24-bit"),
         flac,
         QStringLiteral("flac"),
         QStringLiteral("flac"),
         QStringLiteral("s32"),
         24,
         false,
         TagStyle::VorbisComments,
         {},
         {},
         FLAC_MAX_RATE},
        {QStringLiteral("flac-16"),
         QStringLiteral("FLAC 16-bit"),
         flac,
         QStringLiteral("flac"),
         QStringLiteral("flac"),
         QStringLiteral("s16"),
         16,
         true,
         TagStyle::VorbisComments,
         {},
         {},
         FLAC_MAX_RATE},
        {QStringLiteral("mp3-320"),
         QStringLiteral("MP3 320 kbps"),
         mp3,
         QStringLiteral("mp3"),
         QStringLiteral("libmp3lame"),
         QStringLiteral("fltp"),
         0,
         false,
         TagStyle::Id3v2,
         {QStringLiteral("-b:a"), QStringLiteral("320k")},
         MPEG1_RATES,
         0},
        // LAME's best variable bit rate (about 245 kbps): smaller, and it takes the
        // low rates too, where 320 kbps is not allowed.
        {QStringLiteral("mp3-v0"),
         QStringLiteral("MP3 VBR (V0)"),
         mp3,
         QStringLiteral("mp3"),
         QStringLiteral("libmp3lame"),
         QStringLiteral("fltp"),
         0,
         false,
         TagStyle::Id3v2,
         {QStringLiteral("-q:a"), QStringLiteral("0")},
         MPEG_RATES,
         0},
    };
}

} // namespace

const QList<OutputFormat>& outputFormats()
{
    static const QList<OutputFormat> formats = makeFormats();
    return formats;
}

const OutputFormat& defaultOutputFormat()
{
    return outputFormats().first();
}

std::optional<OutputFormat> outputFormatNamed(const QString& value)
{
    const QString word = value.trimmed().toLower();
    for (const OutputFormat& format : outputFormats())
        if (format.value == word)
            return format;
    return std::nullopt;
}

std::optional<OutputFormat> outputFormatLabelled(const QString& label)
{
    for (const OutputFormat& format : outputFormats())
        if (format.label == label)
            return format;
    return std::nullopt;
}

QString outputFormatValues()
{
    QStringList values;
    for (const OutputFormat& format : outputFormats())
        values << format.value;
    return values.join(u',');
}

bool takesSampleRate(const OutputFormat& format, int rate)
{
    if (rate <= 0)
        return false;
    if (!format.sampleRates.isEmpty())
        return format.sampleRates.contains(rate);
    return rate <= format.maxSampleRate;
}

} // namespace velmo
