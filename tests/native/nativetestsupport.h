#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

#include "support/testsupport.h"

namespace velmo::test {

// Runs torch_reference.py on the engine's Python with the given model cache; answers
// whether it succeeded, printing its output when it did not.
inline bool runTorchReference(const QStringList& arguments, const QString& torchHome = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!torchHome.isEmpty())
        environment.insert(QStringLiteral("TORCH_HOME"), torchHome);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(enginePython(), QStringList{QStringLiteral(VELMO_TORCH_REFERENCE)} + arguments);
    const bool ok =
        process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok)
        qWarning().noquote() << "torch_reference.py" << arguments.join(QLatin1Char(' ')) << "failed:\n"
                             << QString::fromLocal8Bit(process.readAll());
    return ok;
}

} // namespace velmo::test
