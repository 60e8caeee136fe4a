#include "support/offlineapp.h"

namespace velmo::test {

AppSeams offlineSeams(const QString& appDir, bool bundled)
{
    AppSeams seams;
    seams.config = {bundled, appDir, appDir};
    seams.workingDir = appDir;
    seams.updateUrl = QString::fromLatin1(kUnansweredUpdateUrl);
    seams.openFiles = [](QWidget*, const QString&) { return QStringList(); };
    seams.chooseFolder = [](QWidget*) { return QString(); };
    seams.openUrl = [](const QString&) {};
    return seams;
}

} // namespace velmo::test
