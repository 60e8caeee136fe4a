// Program file names on Windows; the build picks this file there and
// programfile_other.cpp everywhere else.
#include "core/process/programfile.h"

namespace velmo {

QString programFileName(const QString& name)
{
    return name + QStringLiteral(".exe");
}

} // namespace velmo
