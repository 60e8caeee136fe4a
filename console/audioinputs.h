#pragma once

#include <QString>
#include <QStringList>

namespace velmo {

// The files a command line's FILE|FOLDER arguments name, in order, as absolute
// paths (a relative one taken from `workingDir`). A FOLDER gives the audio files
// directly in it, or with `recursive` in every folder below it too, by the same
// extension rule as a drop, sorted by path. A FILE is taken as named, audio or
// not, present or not: the batch reports what it cannot separate.
QStringList audioInputs(const QStringList& arguments, const QString& workingDir, bool recursive);

} // namespace velmo
