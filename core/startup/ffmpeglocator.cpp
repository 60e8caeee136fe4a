#include "core/startup/ffmpeglocator.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace velmo {

namespace {

// A program's file name on this platform.
QString programFile(const QString& name)
{
#ifdef _WIN32
    return name + QStringLiteral(".exe");
#else
    return name;
#endif
}

} // namespace

QString _find_ffmpeg(const RunConfig& config)
{
    if (config.bundled) {
        const QString shipped = QDir(config.resourceDir).filePath(programFile(QStringLiteral("ffmpeg")));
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
        const QString beside = program.dir().filePath(programFile(QStringLiteral("ffprobe")));
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (!onPath.isEmpty())
        return onPath;
    return QStringLiteral("ffprobe");
}

} // namespace velmo
