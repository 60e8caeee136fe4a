/*
 * Starts a program with its stdout and stderr merged into one pipe, and hands back an object that
 * reads that pipe, signals the child and collects its exit code. A caller reads until an empty
 * chunk, waits for the exit, then reaps. Waiting and reaping are separate steps because the
 * process id stays reserved until the reap, so a signal sent in between cannot hit an unrelated
 * process. Failed system calls in start and read are thrown as Failure.
 */
#include "core/run/childprocess.h"

#include "core/common/failure.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmo {

namespace {

// Error 2 for program demucs gives "[Errno 2] No such file or directory: 'demucs'" in an English
// locale.
QString osErrorMessage(int err, const QString& program)
{
    return QStringLiteral("[Errno %1] %2: '%3'").arg(err).arg(QString::fromLocal8Bit(std::strerror(err)), program);
}

// "A=b=c" gives "A"; an entry without an equals sign is its own name.
QByteArray nameOf(const QByteArray& entry)
{
    const qsizetype equals = entry.indexOf('=');
    return equals < 0 ? entry : entry.left(equals);
}

// Our environment with `changes` ("NAME=value") in place of our entries of the same name.
std::vector<QByteArray> childEnvironment(const QStringList& changes)
{
    std::vector<QByteArray> out;
    QList<QByteArray> changed;
    for (const QString& change : changes)
        changed << change.toLocal8Bit();
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray ours(*entry);
        const bool replaced =
            std::any_of(changed.begin(), changed.end(), [&](const QByteArray& c) { return nameOf(c) == nameOf(ours); });
        if (!replaced)
            out.push_back(ours);
    }
    for (const QByteArray& c : changed)
        out.push_back(c);
    return out;
}

} // namespace

std::shared_ptr<ChildProcess> ChildProcess::start(const QString& program, const QStringList& arguments,
                                                  const QStringList& environment)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw Failure(QStringLiteral("OSError"), osErrorMessage(errno, program));

    std::vector<QByteArray> storage;
    storage.reserve(static_cast<size_t>(arguments.size()) + 1);
    storage.push_back(program.toLocal8Bit());
    for (const QString& arg : arguments)
        storage.push_back(arg.toLocal8Bit());
    std::vector<char*> argv;
    // These pointers lead into storage, so they are taken after its last push_back, and it must
    // stay unchanged until the spawn.
    for (QByteArray& item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStorage;
    std::vector<char*> envp;
    if (!environment.isEmpty()) {
        envStorage = childEnvironment(environment);
        for (QByteArray& item : envStorage)
            envp.push_back(item.data());
        envp.push_back(nullptr);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends are close-on-exec, but the dup2 copies are not, so the child keeps the pipe
    // only as its stdout and stderr.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);

    pid_t pid = -1;
    // Returns the error number directly. An empty envp means no changes were asked for, and the
    // child gets our environment as it is.
    const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (err != 0) {
        ::close(fds[0]);
        throw Failure(QStringLiteral("OSError"), osErrorMessage(err, program));
    }
    return std::shared_ptr<ChildProcess>(new ChildProcess(pid, fds[0]));
}

ChildProcess::~ChildProcess()
{
    ::close(m_readFd);
    if (!m_reaped.load()) {
        // Never leave a zombie behind, even when a caller gave up on the child.
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

QByteArray ChildProcess::read()
{
    QByteArray buffer(65536, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(m_readFd, buffer.data(), static_cast<size_t>(buffer.size()));
        // Zero bytes means every write end is closed; the empty array tells the caller the output
        // has ended.
        if (n >= 0) {
            buffer.truncate(static_cast<qsizetype>(n));
            return buffer;
        }
        if (errno != EINTR)
            throw Failure(QStringLiteral("OSError"), QString::fromLocal8Bit(std::strerror(errno)));
    }
}

void ChildProcess::terminate()
{
    if (!m_reaped.load())
        ::kill(m_pid, SIGTERM);
}

void ChildProcess::waitForExit()
{
    // WNOWAIT leaves the exited child unreaped, so its exit status is still there for reap().
    siginfo_t info;
    while (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

int ChildProcess::reap()
{
    if (m_reaped.load())
        return m_exitCode;
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_reaped.store(true);
    // A child ended by SIGTERM (15) yields -15, one that exits with 3 yields 3; later calls return
    // the stored code.
    if (WIFSIGNALED(status))
        m_exitCode = -WTERMSIG(status);
    else
        m_exitCode = WEXITSTATUS(status);
    return m_exitCode;
}

} // namespace velmo
