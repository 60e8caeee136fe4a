#pragma once

#include <QString>

namespace velmo {

// The program `name` that goes with `program` (a path or a bare name): the one in
// the same folder when `program` is a path and it is there to run, else the one on
// the search path, else the bare name.
QString programBeside(const QString& program, const QString& name);

} // namespace velmo
