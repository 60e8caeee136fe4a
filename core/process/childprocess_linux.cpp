#include "core/process/childprocess.h"

#include "core/common/failure.h"
#include "core/common/oserror.h"

#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmo {

namespace {

QString osErrorMessage(int err, const QString& program)
{
    return errnoMessage(err, program);
}

// Where exec looks for the program, in order, as execvp would: the name itself
// when it holds a "/", else each folder of PATH. Worked out before fork(),
// since the child may only make async-signal-safe calls until it has exec'd.
std::vector<QByteArray> candidatePaths(const QByteArray& program)
{
    if (program.contains('/'))
        return {program};
    const char* path = std::getenv("PATH");
    const QByteArray folders = path ? QByteArray(path) : QByteArrayLiteral("/bin:/usr/bin");
    std::vector<QByteArray> candidates;
    for (const QByteArray& folder : folders.split(':'))
        candidates.push_back((folder.isEmpty() ? QByteArrayLiteral(".") : folder) + '/' + program);
    return candidates;
}

// Makes `fd` the child's descriptor `target`, open across exec.
bool becomeFd(int fd, int target)
{
    if (fd == target)
        return ::fcntl(fd, F_SETFD, 0) == 0;
    return ::dup2(fd, target) == target;
}

// In the child between fork() and exec: async-signal-safe calls only.
[[noreturn]] void execChild(pid_t parent, int inFd, int outFd, int errorFd, const std::vector<QByteArray>& candidates,
                            char* const argv[], char* const envp[])
{
    int err = 0;
    // Dies with the thread that forked it: the batch worker, or the whole process.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        err = errno;
    } else if (::getppid() != parent) {
        ::_exit(127); // the parent was gone before the request took effect
    } else if ((inFd >= 0 && !becomeFd(inFd, STDIN_FILENO)) || !becomeFd(outFd, STDOUT_FILENO) ||
               !becomeFd(outFd, STDERR_FILENO)) {
        err = errno;
    } else {
        // The engine starts with no signal blocked, whatever the forking thread had.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // As execvp: a folder without the program, or with one we may not run,
        // is no reason to stop looking; any other refusal is the answer.
        bool refused = false;
        for (const QByteArray& candidate : candidates) {
            ::execve(candidate.constData(), argv, envp);
            err = errno;
            if (err == EACCES)
                refused = true;
            else if (err != ENOENT && err != ENOTDIR)
                break;
        }
        if (refused && (err == ENOENT || err == ENOTDIR))
            err = EACCES;
    }
    while (::write(errorFd, &err, sizeof err) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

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
                                                  const QStringList& environment, Input input)
{
    // Opened before the fork: only async-signal-safe calls may follow it in the child.
    const int inFd = input == Input::None ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
    if (input == Input::None && inFd < 0)
        throw Failure(QStringLiteral("OSError"), osErrorMessage(errno, program));
    const auto closeInput = qScopeGuard([inFd] {
        if (inFd >= 0)
            ::close(inFd);
    });
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw Failure(QStringLiteral("OSError"), osErrorMessage(errno, program));
    // Tells the parent why exec failed; closed by a successful exec, so an empty read means it ran.
    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0) {
        const int err = errno;
        ::close(out[0]);
        ::close(out[1]);
        throw Failure(QStringLiteral("OSError"), osErrorMessage(err, program));
    }

    std::vector<QByteArray> storage;
    storage.reserve(static_cast<size_t>(arguments.size()) + 1);
    storage.push_back(program.toLocal8Bit());
    for (const QString& arg : arguments)
        storage.push_back(arg.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    const std::vector<QByteArray> candidates = candidatePaths(storage.front());
    std::vector<QByteArray> envStorage;
    std::vector<char*> envp;
    if (!environment.isEmpty()) {
        envStorage = childEnvironment(environment);
        for (QByteArray& item : envStorage)
            envp.push_back(item.data());
        envp.push_back(nullptr);
    }

    // fork() rather than posix_spawn(): only a fork leaves room to ask the kernel,
    // before exec, to kill the child when its parent goes.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
        execChild(parent, inFd, out[1], status[1], candidates, argv.data(), envp.empty() ? environ : envp.data());
    const int forkError = errno;
    ::close(out[1]);
    ::close(status[1]);
    if (pid < 0) {
        ::close(out[0]);
        ::close(status[0]);
        throw Failure(QStringLiteral("OSError"), osErrorMessage(forkError, program));
    }

    int execError = 0;
    ssize_t got;
    while ((got = ::read(status[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    ::close(status[0]);
    if (got > 0) {
        ::close(out[0]);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw Failure(QStringLiteral("OSError"), osErrorMessage(execError, program));
    }
    return std::shared_ptr<ChildProcess>(new ChildProcess(pid, out[0]));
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

void ChildProcess::kill()
{
    if (!m_reaped.load())
        ::kill(m_pid, SIGKILL);
}

bool ChildProcess::hasExited() const
{
    if (m_reaped.load())
        return true;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT | WNOHANG) != 0)
        return errno != EINTR; // ECHILD: reaped meanwhile
    return info.si_pid != 0;
}

void ChildProcess::waitForExit()
{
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
    if (WIFSIGNALED(status))
        m_exitCode = -WTERMSIG(status);
    else
        m_exitCode = WEXITSTATUS(status);
    return m_exitCode;
}

} // namespace velmo
