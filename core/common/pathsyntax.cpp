/*
 * Finds the last separator by scanning back from the end of the path.
 */
#include "core/common/pathsyntax.h"

namespace velmo {

QString lastPathPart(const QString& path)
{
    qsizetype start = path.size();
    while (start > 0 && !isPathSeparator(path.at(start - 1)))
        --start;
    return path.mid(start);
}

} // namespace velmo
