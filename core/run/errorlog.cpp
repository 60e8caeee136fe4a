#include "core/run/errorlog.h"

#include "core/common/failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmo {

QString diagnosticText(const Failure& failure, const QString& filepath)
{
    QString text = QStringLiteral("While processing: ") + filepath + u'\n';
    if (!failure.where().isEmpty())
        text += QStringLiteral("  in ") + failure.where() + u'\n';
    text += failure.kind() + QStringLiteral(": ") + failure.message() + u'\n';
    return text;
}

void appendErrorRecord(const QString& logPath, const QString& diagnostic, const QString& engineOutput, std::time_t when)
{
    char stamp[32] = {};
    // "Tue Dec 15 03:20:39 2026\n", in local time.
    if (!ctime_r(&when, stamp))
        return;

    QByteArray record;
    record += '\n';
    record += QByteArray(60, '=') + '\n';
    record += stamp;
    record += diagnostic.toLocal8Bit();
    if (!engineOutput.isEmpty()) {
        QString block = QStringLiteral("Last output of the engine:\n");
        for (const QString& line : engineOutput.split(u'\n'))
            block += QStringLiteral("    ") + line + u'\n';
        record += block.toLocal8Bit();
    }
    record += '\n';

    // A user's own log folder does not exist until the first failure.
    QDir().mkpath(QFileInfo(logPath).absolutePath());
    QFile log(logPath);
    if (!log.open(QIODevice::Append | QIODevice::Text))
        return;
    log.write(record);
}

} // namespace velmo
