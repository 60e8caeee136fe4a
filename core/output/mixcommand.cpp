/*
 * Lists the options in the order ffmpeg reads them: -y lets it overwrite an existing output
 * without asking, each input gets its own -i, and amix's count comes from the same list.
 */
#include "core/output/mixcommand.h"

#include <QFileInfo>

namespace velmo {

QStringList mixArguments(const QStringList& inputs, const QString& output)
{
    QStringList arguments{QStringLiteral("-y")};
    for (const QString& input : inputs)
        arguments << QStringLiteral("-i") << QFileInfo(input).absoluteFilePath();
    arguments << QStringLiteral("-filter_complex")
              << QStringLiteral("amix=inputs=%1:duration=longest:normalize=0").arg(inputs.size())
              << QStringLiteral("-c:a") << QStringLiteral("pcm_f32le") << QFileInfo(output).absoluteFilePath();
    return arguments;
}

} // namespace velmo
