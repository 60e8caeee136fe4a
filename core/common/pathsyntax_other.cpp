// The path syntax of every system but Windows (which builds pathsyntax_win.cpp
// instead): '/' alone separates the parts of a path; a '\' is part of a name.
#include "core/common/pathsyntax.h"

namespace velmo {

bool isPathSeparator(QChar c)
{
    return c == u'/';
}

bool joinsWithoutSeparator(const QString& part)
{
    return part.endsWith(u'/');
}

} // namespace velmo
