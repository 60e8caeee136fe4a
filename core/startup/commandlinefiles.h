#pragma once

#include <QString>
#include <QStringList>

namespace velmo {

// The program's arguments that name existing files ("velmo song.wav", or the file
// manager's "Open with"), in order, each as an absolute path; a relative one is
// taken from `workingDir`. Paths to nothing, to folders or to anything else that
// is not a file are left out. Which of them are audio is the drop rule's business
// (DemucsApp::_on_drop), which the caller applies to the answer.
QStringList existingFileArguments(const QStringList& arguments, const QString& workingDir);

} // namespace velmo
