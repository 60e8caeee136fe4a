#pragma once

#include <QString>

namespace velmo {

// The file name of the program `name` on this system: "<name>.exe" on Windows
// (programfile_win.cpp), the name itself everywhere else (programfile_other.cpp).
QString programFileName(const QString& name);

} // namespace velmo
