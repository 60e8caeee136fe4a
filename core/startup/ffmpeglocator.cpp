#include "core/startup/ffmpeglocator.h"

#include "core/startup/programfile.h"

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
    const QFileInfo program(ffmpeg);
    if (program.isAbsolute()) {
        const QString beside = program.dir().filePath(programFileName(QStringLiteral("ffprobe")));
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (!onPath.isEmpty())
        return onPath;
    return QStringLiteral("ffprobe");
}

} // namespace velmo
