#include "core/startup/staledirs.h"

#include "core/common/constants.h"

#include <QDir>
#include <QFileInfo>

namespace velmo {

void cleanupStaleDemucsDirs(const RunConfig& config, const QString& workingDir)
{
    QStringList candidates{workingDir};
    if (config.bundled)
        candidates << config.appDir;
    for (const QString& base : candidates) {
        const QString path = QDir(base).filePath(MODEL_NAME);
        if (!QFileInfo(path).isDir())
            continue;
        // rmdir removes only an empty folder; a folder that holds anything stays.
        QDir().rmdir(path);
    }
}

} // namespace velmo
