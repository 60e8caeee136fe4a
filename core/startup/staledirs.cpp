#include "core/startup/staledirs.h"

#include "core/model/knownmodels.h"

#include <QDir>
#include <QFileInfo>

namespace velmo {

void cleanupStaleDemucsDirs(const RunConfig& config, const QString& workingDir)
{
    QStringList candidates{workingDir};
    if (config.bundled)
        candidates << config.appDir;
    for (const QString& base : candidates) {
        for (const QString& model : knownModelNames()) {
            const QString path = QDir(base).filePath(model);
            if (!QFileInfo(path).isDir())
                continue;
            // rmdir removes only an empty folder; a folder that holds anything stays.
            QDir().rmdir(path);
        }
    }
}

} // namespace velmo
