#include "core/startup/runconfig.h"

#include "core/settings/settingsfile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace velmo {

RunConfig RunConfig::detect(const QString& executableDir)
{
    const QDir exeDir(executableDir);
    if (!QFileInfo(exeDir.filePath(QStringLiteral("velmo.bundle"))).isFile())
        return development(executableDir);
    const QString resources = exeDir.absoluteFilePath(QStringLiteral("resources"));
    if (QFileInfo(exeDir.filePath(QStringLiteral("velmo.system"))).isFile()) {
        const auto userFolder = [](QStandardPaths::StandardLocation location) {
            return QDir(QStandardPaths::writableLocation(location)).absoluteFilePath(QStringLiteral("velmo"));
        };
        return {true, userFolder(QStandardPaths::GenericConfigLocation), resources,
                userFolder(QStandardPaths::GenericDataLocation)};
    }
    return {true, exeDir.absolutePath(), resources};
}

RunConfig RunConfig::development(const QString& executableDir)
{
    return {false, QDir(executableDir).absolutePath(), QStringLiteral(VELMO_SOURCE_RESOURCE_DIR)};
}

QString RunConfig::settingsPath() const
{
    return QDir(appDir).filePath(SETTINGS_FILE_NAME);
}

QString RunConfig::logoPath() const
{
    return QDir(resourceDir).filePath(QStringLiteral("qz_logo.png"));
}

QString RunConfig::errorLogPath() const
{
    return QDir(errorLogDir()).filePath(QStringLiteral("qz_velmo_error.log"));
}

} // namespace velmo
