#include "core/startup/ffmpeglocator.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace velmo {

QString _find_ffmpeg(const RunConfig& config)
{
#ifdef _WIN32
    const QString name = QStringLiteral("ffmpeg.exe");
#else
    const QString name = QStringLiteral("ffmpeg");
#endif
    if (config.bundled) {
        const QString shipped = QDir(config.resourceDir).filePath(name);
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
#ifdef _WIN32
    const QString name = QStringLiteral("ffprobe.exe");
#else
    const QString name = QStringLiteral("ffprobe");
#endif
    const QFileInfo program(ffmpeg);
    if (program.isAbsolute()) {
        const QString beside = program.dir().filePath(name);
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (!onPath.isEmpty())
        return onPath;
    return QStringLiteral("ffprobe");
}

} // namespace velmo
