// Program file names on every system but Windows (which builds programfile_win.cpp
// instead): a program's file is named as the program.
#include "core/process/programfile.h"

namespace velmo {

QString programFileName(const QString& name)
{
    return name;
}

} // namespace velmo
