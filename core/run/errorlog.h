#pragma once

#include <QString>

#include <ctime>

namespace velmo {

class Failure;

// The diagnostic text of a failed file: where it happened, then a last line
// naming the kind of failure and its message.
QString diagnosticText(const Failure& failure, const QString& filepath);

// One record: a line break, 60 "=", the local time as ctime() writes it, the
// diagnostic text, the engine's last output when there is any (a heading line,
// then its lines indented), and an empty line. Any failure to write is ignored:
// the row and the status line still report the file. A missing folder of the log is made.
void appendErrorRecord(const QString& logPath, const QString& diagnostic, const QString& engineOutput,
                       std::time_t when);

} // namespace velmo
