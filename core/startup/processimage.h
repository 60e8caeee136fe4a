#pragma once

#include <QString>

namespace velmo {

// The path of this process's executable, links resolved; empty where it cannot
// be told.
QString currentExecutable();

// Replaces this process's image with `executable`, run with `argv` and the
// current environment: the same process id, and the process named after the
// executable's file name. Returns only when that failed, with the reason.
QString replaceProcessImage(const QString& executable, char** argv);

} // namespace velmo
