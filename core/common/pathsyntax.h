#pragma once

// How this system spells the paths a person types or drops, where Qt's own path
// functions would first rewrite them: which characters end a part of a path, and
// which parts take the next one without a separator. Each system's rule lives in
// a file of its own (pathsyntax_win.cpp, pathsyntax_other.cpp).

#include <QChar>
#include <QString>

namespace velmo {

// Whether `c` ends a part of a path: '/' everywhere, '\' too on Windows.
bool isPathSeparator(QChar c);

// Whether the next part joins `part` without a separator: when it already ends in
// one, and on Windows when it is a bare drive ("C:").
bool joinsWithoutSeparator(const QString& part);

// What follows the last separator of `path`: all of it when it has none, nothing
// when it ends in one.
QString lastPathPart(const QString& path);

} // namespace velmo
