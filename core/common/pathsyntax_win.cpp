// The path syntax of Windows; the build picks this file there and
// pathsyntax_other.cpp everywhere else.
#include "core/common/pathsyntax.h"

namespace velmo {

bool isPathSeparator(QChar c)
{
    return c == u'/' || c == u'\\';
}

bool joinsWithoutSeparator(const QString& part)
{
    // A bare drive ("C:") names the drive's current folder: what follows it
    // continues that path.
    return (!part.isEmpty() && isPathSeparator(part.back())) || (part.size() == 2 && part.at(1) == u':');
}

} // namespace velmo
