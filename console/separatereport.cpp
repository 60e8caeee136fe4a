#include "console/separatereport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

void print(std::FILE* to, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), to);
    std::fflush(to);
}

QString bar(double fraction, int width)
{
    const int filled = std::clamp(static_cast<int>(fraction * width), 0, width);
    return u'[' + QString(filled, u'#') + QString(width - filled, u'-') + u']';
}

QString percent(double fraction)
{
    return QString::number(static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100))) + u'%';
}

} // namespace

void SeparateReport::fileFailed(int index, const QString& kind, const QString& message)
{
    print(m_err, QStringLiteral("velmo: %1: %2: %3\n").arg(pathOf(index), kind, message));
}

// --- terminal ---

void TerminalReport::clearLine()
{
    print(m_out, QStringLiteral("\r\x1b[K"));
}

void TerminalReport::draw()
{
    clearLine();
    QString line = QStringLiteral("[%1/%2] %3  ").arg(m_index).arg(m_files.size()).arg(m_name);
    if (!m_status.isEmpty()) {
        line += m_status;
    } else {
        line += bar(m_fraction, 20) + u' ' + percent(m_fraction) + QStringLiteral("  all ") + bar(m_batchFraction, 10) +
                u' ' + percent(m_batchFraction);
        if (!m_timeLeft.isEmpty())
            line += QStringLiteral("  ") + m_timeLeft + QStringLiteral(" left");
    }
    print(m_out, line);
}

void TerminalReport::setStatus(const QString& msg)
{
    // The batch's own status texts: the file's place ("[2/5]") is drawn anyway;
    // what comes between (fetching, preparing, cancelling) is worth a look.
    if (msg.startsWith(u'[') || msg == u"Done!" || msg.startsWith(QStringLiteral("Error: ")))
        m_status.clear();
    else
        m_status = msg;
    if (m_index > 0 && msg != u"Cancelled")
        draw();
}

void TerminalReport::fileStarted(int index, const QString& path)
{
    m_index = index;
    m_name = QFileInfo(path).fileName();
    m_status.clear();
    m_fraction = 0.0;
    draw();
}

void TerminalReport::fileProgress(int index, double fraction, double batchFraction, const QString& timeLeft)
{
    if (index != m_index)
        return;
    m_status.clear();
    m_fraction = fraction;
    m_batchFraction = batchFraction;
    m_timeLeft = timeLeft;
    draw();
}

void TerminalReport::fileDone(int index, const QString& finalDir, const QStringList&)
{
    clearLine();
    print(m_out, QStringLiteral("[%1/%2] %3 -> %4\n").arg(index).arg(m_files.size()).arg(m_name, finalDir));
}

void TerminalReport::fileFailed(int index, const QString& kind, const QString& message)
{
    clearLine();
    SeparateReport::fileFailed(index, kind, message);
}

void TerminalReport::interrupted()
{
    m_status = QStringLiteral("Cancelling...");
    if (m_index > 0)
        draw();
}

void TerminalReport::batchEnded(const BatchOutcome& outcome)
{
    clearLine();
    if (outcome.cancelled)
        print(m_err, QStringLiteral("velmo: cancelled\n"));
    else
        print(m_out, QStringLiteral("%1 separated, %2 failed\n").arg(outcome.done).arg(outcome.failed));
    finish(outcome);
}

// --- JSON lines ---

void JsonReport::write(const QJsonObject& event)
{
    print(m_out, QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)) + u'\n');
}

void JsonReport::setStatus(const QString& msg)
{
    // Fetching and preparing models take a while before a file's first progress.
    if (msg.startsWith(QStringLiteral("Preparing")) || msg.startsWith(QStringLiteral("Downloading")))
        write({{QStringLiteral("event"), QStringLiteral("status")}, {QStringLiteral("text"), msg}});
}

void JsonReport::fileStarted(int index, const QString& path)
{
    m_lastReported = -1.0;
    write({{QStringLiteral("event"), QStringLiteral("file_started")},
           {QStringLiteral("index"), index},
           {QStringLiteral("files"), static_cast<int>(m_files.size())},
           {QStringLiteral("path"), path}});
}

void JsonReport::fileProgress(int index, double fraction, double batchFraction, const QString& timeLeft)
{
    // Whole percents only: a line per engine report would flood a log.
    const double rounded = std::floor(fraction * 100) / 100;
    if (rounded <= m_lastReported)
        return;
    m_lastReported = rounded;
    QJsonObject event{{QStringLiteral("event"), QStringLiteral("progress")},
                      {QStringLiteral("index"), index},
                      {QStringLiteral("fraction"), rounded},
                      {QStringLiteral("batch_fraction"), std::floor(batchFraction * 1000) / 1000}};
    if (!timeLeft.isEmpty())
        event.insert(QStringLiteral("time_left"), timeLeft);
    write(event);
}

void JsonReport::fileDone(int index, const QString& finalDir, const QStringList& outputs)
{
    write({{QStringLiteral("event"), QStringLiteral("file_done")},
           {QStringLiteral("index"), index},
           {QStringLiteral("path"), pathOf(index)},
           {QStringLiteral("folder"), finalDir},
           {QStringLiteral("outputs"), QJsonArray::fromStringList(outputs)}});
}

void JsonReport::fileFailed(int index, const QString& kind, const QString& message)
{
    write({{QStringLiteral("event"), QStringLiteral("file_failed")},
           {QStringLiteral("index"), index},
           {QStringLiteral("path"), pathOf(index)},
           {QStringLiteral("kind"), kind},
           {QStringLiteral("message"), message}});
    SeparateReport::fileFailed(index, kind, message);
}

void JsonReport::batchEnded(const BatchOutcome& outcome)
{
    write({{QStringLiteral("event"), QStringLiteral("batch_ended")},
           {QStringLiteral("done"), outcome.done},
           {QStringLiteral("failed"), outcome.failed},
           {QStringLiteral("cancelled"), outcome.cancelled}});
    finish(outcome);
}

} // namespace velmo
