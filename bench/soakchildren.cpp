/*
 * Finds the processes still running below this one through /proc and reaps its own ended children.
 * survivingDescendants() polls until none runs or the grace time is over; on each pass
 * descendants() takes a new snapshot and follows the parent links down from this process. Call
 * adoptOrphans() before starting children, or a grandchild whose parent exits can move out of this
 * tree and be missed.
 */
#include "soakchildren.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QThread>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmo::bench {

namespace {

struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    char state = '?';
    QString name;
};

// /proc/PID/stat: "pid (name) state ppid ..."; the name may hold spaces and parentheses.
bool readEntry(pid_t pid, ProcessEntry& entry)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A process can end between the listing and this open; it is then left out of the snapshot.
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype open = text.indexOf('(');
    const qsizetype close = text.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    // Skips the parenthesis and the space after it: "7 (sh) S 3 ..." leaves "S" at index 0 and the
    // parent, 3, at index 1.
    const QList<QByteArray> rest = text.mid(close + 2).split(' ');
    if (rest.size() < 2)
        return false;
    entry.pid = pid;
    entry.name = QString::fromLocal8Bit(text.mid(open + 1, close - open - 1));
    entry.state = rest.at(0).isEmpty() ? '?' : rest.at(0).at(0);
    entry.parent = static_cast<pid_t>(rest.at(1).toLong());
    return true;
}

QList<ProcessEntry> descendants()
{
    QMap<pid_t, QList<ProcessEntry>> byParent;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : pids) {
        bool number = false;
        const pid_t pid = static_cast<pid_t>(name.toLong(&number));
        ProcessEntry entry;
        if (number && readEntry(pid, entry))
            byParent[entry.parent] << entry;
    }
    QList<ProcessEntry> found;
    QList<pid_t> parents{::getpid()};
    while (!parents.isEmpty()) {
        for (const ProcessEntry& child : byParent.value(parents.takeFirst())) {
            found << child;
            parents << child.pid;
        }
    }
    return found;
}

QString describe(const ProcessEntry& entry)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry.pid));
    // Arguments in cmdline are separated by NUL bytes. If the process has gone by now, the command
    // stays empty and the name still identifies it.
    QByteArray command = cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : QByteArray();
    command.replace('\0', ' ');
    return QStringLiteral("%1 %2: %3").arg(entry.pid).arg(entry.name, QString::fromLocal8Bit(command.trimmed()));
}

} // namespace

bool adoptOrphans()
{
    return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

QStringList survivingDescendants(int graceMs, QStringList* collected)
{
    constexpr int stepMs = 20;
    QList<ProcessEntry> running;
    for (int waited = 0;; waited += stepMs) {
        running.clear();
        for (const ProcessEntry& entry : descendants()) {
            if (entry.state != 'Z' && entry.state != 'X') {
                // waitpid() works only on direct children, so an ended process deeper down is left
                // to its own parent and does not count as running.
                running << entry;
            } else if (entry.parent == ::getpid() && ::waitpid(entry.pid, nullptr, WNOHANG) == entry.pid) {
                if (collected)
                    *collected << QStringLiteral("%1 %2").arg(entry.pid).arg(entry.name);
            }
        }
        // Tested after the scan, so a grace of 0 still makes one pass; a grace of 50 scans at 0,
        // 20, 40 and 60 ms of sleep.
        if (running.isEmpty() || waited >= graceMs)
            break;
        QThread::msleep(stepMs);
    }
    QStringList survivors;
    for (const ProcessEntry& entry : running)
        survivors << describe(entry);
    return survivors;
}

} // namespace velmo::bench
