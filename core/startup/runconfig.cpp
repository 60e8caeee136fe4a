#include "core/startup/runconfig.h"

#include <QDir>
#include <QFileInfo>

namespace velmo {

RunConfig RunConfig::detect(const QString& executableDir)
{
    const QDir exeDir(executableDir);
    if (QFileInfo(exeDir.filePath(QStringLiteral("velmo.bundle"))).isFile()) {
        return {true, exeDir.absolutePath(), exeDir.absoluteFilePath(QStringLiteral("resources"))};
    }
    return development(executableDir);
}

RunConfig RunConfig::development(const QString& executableDir)
{
    return {false, QDir(executableDir).absolutePath(), QStringLiteral(VELMO_SOURCE_RESOURCE_DIR)};
}

} // namespace velmo
