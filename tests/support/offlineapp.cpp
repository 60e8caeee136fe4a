#include "support/offlineapp.h"

#include "core/run/childengine.h"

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
    // The Python engine as a child process, by the default launcher rule; tests
    // that run batches pass the engine they want.
    seams.engineFactory = childEngineFactory();
    return seams;
}

} // namespace velmo::test
