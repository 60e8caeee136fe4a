/*
 * Learns a source's rate, channels, tags and decoded length by running ffprobe or ffmpeg as a
 * child and reading its pipe to the end. The ffprobe queries share runProbe(), which gathers
 * bounded JSON for the parsers of sourcetags; the length is counted from the bytes ffmpeg sends,
 * without storing them. An unreadable rate, channel count or length throws, while unreadable tags
 * come back empty.
 */
#include "core/output/sourceprobe.h"

#include "core/common/failure.h"
#include "core/output/wavmetadata.h"
#include "core/process/childgroup.h"

#include <QFileInfo>

namespace velmo {

namespace {

struct Probe {
    int exitCode = 0;
    QByteArray json;
    // Once set, json holds only the beginning of the output, so callers test this before parsing.
    bool tooLong = false;
};

// Absolute, so that a name beginning with "-" cannot pass for an option.
QString inputPath(const QString& source)
{
    return QFileInfo(source).absoluteFilePath();
}

// "quiet": the pipe carries standard error too, and only the JSON may be in it.
Probe runProbe(const QString& ffprobe, const QString& source, const QString& entries)
{
    // A default stop token never signals a stop, so a probe runs to its end; only
    // countSourceFrames() takes the caller's token.
    ChildGroup group{std::stop_token()};
    const int id =
        group.start(ffprobe, {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-print_format"),
                              QStringLiteral("json"), QStringLiteral("-show_entries"), entries, inputPath(source)});
    Probe probe;
    probe.exitCode = group.finish(id, [&probe](QByteArrayView chunk) {
        // Read to the end all the same, so ffprobe is never stalled on a full pipe.
        if (probe.json.size() + chunk.size() > MAX_PROBE_BYTES)
            probe.tooLong = true;
        else if (!probe.tooLong)
            probe.json.append(chunk);
    });
    return probe;
}

} // namespace

int probeSampleRate(const QString& ffprobe, const QString& source)
{
    const Probe probe = runProbe(ffprobe, source, QStringLiteral("stream=codec_type,sample_rate"));
    // A failed run, oversized output and a missing rate all become 0, which the one check below
    // turns into the Failure.
    const int rate = probe.exitCode == 0 && !probe.tooLong ? sampleRateFromProbe(probe.json) : 0;
    if (rate <= 0)
        throw Failure(QStringLiteral("FormatError"),
                      QStringLiteral("the sample rate of %1 cannot be read").arg(QFileInfo(source).fileName()));
    return rate;
}

int probeChannels(const QString& ffprobe, const QString& source)
{
    const Probe probe = runProbe(ffprobe, source, QStringLiteral("stream=codec_type,channels"));
    const int channels = probe.exitCode == 0 && !probe.tooLong ? channelsFromProbe(probe.json) : 0;
    if (channels <= 0)
        throw Failure(QStringLiteral("FormatError"),
                      QStringLiteral("the channels of %1 cannot be read").arg(QFileInfo(source).fileName()));
    return channels;
}

SourceTags probeSourceTags(const QString& ffprobe, const QString& source)
{
    if (isWavSourceName(source)) {
        const std::optional<WavChunkList> chunks = _extract_wav_metadata(source);
        return chunks ? tagsFromInfoList(*chunks) : SourceTags();
    }
    try {
        const Probe probe = runProbe(ffprobe, source, QStringLiteral("format_tags"));
        // Tags are optional to the caller, so a failed probe yields none instead of ending the
        // song.
        if (probe.exitCode != 0 || probe.tooLong)
            return {};
        return tagsFromProbe(probe.json);
    } catch (const Failure&) {
        return {};
    }
}

qint64 countSourceFrames(const QString& ffmpeg, const QString& source, std::stop_token stop)
{
    // One byte a frame: the first audio stream mixed to one channel of 8-bit samples
    // is the cheapest stream of the decoded frames.
    ChildGroup group(std::move(stop));
    // No output rate is given, so ffmpeg keeps the source's: two seconds at 48000 Hz arrive as
    // 96000 bytes, hence 96000 frames.
    const int id = group.start(ffmpeg, {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("quiet"),
                                        QStringLiteral("-i"), inputPath(source), QStringLiteral("-map"),
                                        QStringLiteral("0:a:0"), QStringLiteral("-ac"), QStringLiteral("1"),
                                        QStringLiteral("-c:a"), QStringLiteral("pcm_u8"), QStringLiteral("-f"),
                                        QStringLiteral("u8"), QStringLiteral("pipe:1")});
    qint64 frames = 0;
    const int code = group.finish(id, [&frames](QByteArrayView chunk) { frames += chunk.size(); });
    // Comes before the exit code is judged, so that a cancelled run is not reported as an
    // unreadable source.
    group.throwIfStopped();
    // A clean exit without a single frame counts as a failure too, so callers never get a length
    // of 0.
    if (code != 0 || frames == 0)
        throw Failure(QStringLiteral("FormatError"),
                      QStringLiteral("the length of %1 cannot be read").arg(QFileInfo(source).fileName()));
    return frames;
}

} // namespace velmo
