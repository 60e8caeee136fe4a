#pragma once

#include <QString>

namespace velmo {

// What ends a line in the text files Velmo writes for people to edit (the
// settings file): "\r\n" on Windows (lineending_win.cpp), "\n" everywhere else
// (lineending_other.cpp).
QString textLineEnding();

} // namespace velmo
