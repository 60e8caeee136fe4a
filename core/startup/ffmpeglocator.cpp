#include "core/startup/ffmpeglocator.h"

#include "core/process/programbeside.h"
#include "core/process/programfile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace velmo {

QString _find_ffmpeg(const RunConfig& config)
{
    if (config.bundled) {
        const QString shipped = QDir(config.resourceDir).filePath(programFileName(QStringLiteral("ffmpeg")));
        if (QFileInfo::exists(shipped))
            return shipped;
    }
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (!onPath.isEmpty())
        return onPath;
    return QStringLiteral("ffmpeg");
}

QString ffprobeBeside(const QString& ffmpeg)
{
    return programBeside(ffmpeg, QStringLiteral("ffprobe"));
}

} // namespace velmo
