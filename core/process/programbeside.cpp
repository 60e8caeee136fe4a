/*
 * Finds a companion program in three steps, the last of which answers the name unchecked, so a
 * result need not exist.
 */
#include "core/process/programbeside.h"

#include "core/process/programfile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace velmo {

QString programBeside(const QString& program, const QString& name)
{
    const QFileInfo info(program);
    // A relative path, even one with a folder, skips to the search path.
    if (info.isAbsolute()) {
        const QString beside = info.dir().filePath(programFileName(name));
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return onPath;
    return name;
}

} // namespace velmo
