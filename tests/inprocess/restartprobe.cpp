// Start-up's restart with the engine's environment, as velmo's start-up makes it
// where the engine runs in-process; prints the wait policy left in its
// environment, its process id and its name. With the argument "broken" the
// restart is pointed at a program that does not exist; with "development" the
// probe is in a development run, whose engine runs as a child. Its application
// folder (where the error log goes) is its working directory.
#include "core/startup/engineenvironment.h"
#include "core/startup/processimage.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

int main(int argc, char** argv)
{
    const bool broken = argc > 1 && std::strcmp(argv[1], "broken") == 0;
    const QString executable = broken ? QStringLiteral("/nonexistent/velmo") : velmo::currentExecutable();
    const bool development = argc > 1 && std::strcmp(argv[1], "development") == 0;
    velmo::restartWithEngineEnvironment({!development, QDir::currentPath(), {}}, executable, argv);
    const char* policy = std::getenv("OMP_WAIT_POLICY");
    QFile comm(QStringLiteral("/proc/self/comm"));
    const QByteArray name = comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray("?");
    std::printf("policy %s pid %d name %s\n", policy ? policy : "<unset>", static_cast<int>(getpid()),
                name.constData());
    return 0;
}
