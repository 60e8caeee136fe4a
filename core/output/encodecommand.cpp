#include "core/output/encodecommand.h"

#include "core/common/constants.h"

#include <QFileInfo>

namespace velmo {

namespace {

// The source as the engines read it, less the stems, clamped: the first audio stream
// converted as `-f f32le -ar <rate>` converts it, then its first two channels (a mono
// source's one twice), as demucs takes them; the stems' channels merged after them and
// taken off in one expression per channel (amix of ffmpeg 5 weighs by absolute values).
QString minusGraph(const EncodeJob& job)
{
    QString graph = QStringLiteral("[0:a:0]aformat=sample_fmts=flt:sample_rates=%1,").arg(SAMPLE_RATE);
    graph += job.sourceChannels == 1 ? QStringLiteral("pan=stereo|c0=c0|c1=c0[mix];")
                                     : QStringLiteral("pan=stereo|c0=c0|c1=c1[mix];");
    graph += QStringLiteral("[mix]");
    for (qsizetype i = 0; i < job.inputs.size(); ++i)
        graph += QStringLiteral("[%1:a]").arg(i + 1);
    QStringList channels;
    for (int c = 0; c < 2; ++c) {
        QString difference = QStringLiteral("val(%1)").arg(c);
        for (qsizetype i = 0; i < job.inputs.size(); ++i)
            difference += QStringLiteral("-val(%1)").arg(2 * (i + 1) + c);
        channels << QStringLiteral("clip(%1\\,-0.99\\,0.99)").arg(difference);
    }
    return graph +
           QStringLiteral("amerge=inputs=%1,aeval=%2:c=stereo,").arg(job.inputs.size() + 1).arg(channels.join(u'|'));
}

QString filterGraph(const EncodeJob& job)
{
    QString graph;
    if (!job.minusSource.isEmpty()) {
        graph += minusGraph(job);
    } else if (job.inputs.size() > 1) {
        for (qsizetype i = 0; i < job.inputs.size(); ++i)
            graph += QStringLiteral("[%1:a]").arg(i);
        graph += QStringLiteral("amix=inputs=%1:duration=longest:normalize=0,").arg(job.inputs.size());
    } else {
        graph += QStringLiteral("[0:a]");
    }
    graph += QStringLiteral("aresample=osr=%1:osf=%2:resampler=soxr:precision=28")
                 .arg(job.sampleRate)
                 .arg(job.format.sampleFormat);
    if (job.format.dither)
        graph += QStringLiteral(":dither_method=triangular");
    if (job.frames)
        graph += QStringLiteral(",apad=whole_len=%1,atrim=end_sample=%1").arg(*job.frames);
    return graph + QStringLiteral("[out]");
}

QStringList tagArguments(const EncodeJob& job)
{
    QStringList arguments;
    if (job.format.tags == TagStyle::WavChunks)
        return arguments;
    for (const SourceTag& tag : job.tags)
        arguments << QStringLiteral("-metadata") << tag.key + u'=' + tag.value;
    // Version 2.3 is the one every player and file manager reads.
    if (job.format.tags == TagStyle::Id3v2)
        arguments << QStringLiteral("-id3v2_version") << QStringLiteral("3");
    return arguments;
}

} // namespace

QStringList encodeArguments(const EncodeJob& job)
{
    QStringList arguments{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                          QStringLiteral("-y")};
    if (!job.minusSource.isEmpty())
        arguments << QStringLiteral("-i") << QFileInfo(job.minusSource).absoluteFilePath();
    for (const QString& input : job.inputs)
        arguments << QStringLiteral("-i") << QFileInfo(input).absoluteFilePath();
    arguments << QStringLiteral("-filter_complex") << filterGraph(job) << QStringLiteral("-map")
              << QStringLiteral("[out]") << QStringLiteral("-map_metadata") << QStringLiteral("-1");
    arguments << tagArguments(job);
    arguments << QStringLiteral("-c:a") << job.format.codec << job.format.codecOptions;
    arguments << QStringLiteral("-fflags") << QStringLiteral("+bitexact") << QStringLiteral("-f") << job.format.muxer
              << QFileInfo(job.output).absoluteFilePath();
    return arguments;
}

} // namespace velmo
