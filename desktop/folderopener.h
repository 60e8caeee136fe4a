#pragma once

#include <QString>

namespace velmo {

// Shows a local folder in the user's file manager: through
// org.freedesktop.FileManager1.ShowFolders on the session bus, else through
// xdg-open. Only an existing absolute folder path is ever passed on; anything
// else is refused (returns false). Does not wait for the file manager.
bool openFolderInFileManager(const QString& folder);

} // namespace velmo
