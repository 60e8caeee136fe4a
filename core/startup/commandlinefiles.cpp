#include "core/startup/commandlinefiles.h"

#include <QDir>
#include <QFileInfo>

namespace velmo {

QStringList existingFileArguments(const QStringList& arguments, const QString& workingDir)
{
    QStringList files;
    for (const QString& argument : arguments) {
        const QFileInfo file(QDir(workingDir), argument);
        if (file.isFile())
            files << QDir::cleanPath(file.absoluteFilePath());
    }
    return files;
}

} // namespace velmo
