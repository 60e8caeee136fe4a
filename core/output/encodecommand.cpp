#include "core/output/encodecommand.h"

#include <QFileInfo>

namespace velmo {

namespace {

QString filterGraph(const EncodeJob& job)
{
    QString graph;
    if (job.inputs.size() > 1) {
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
