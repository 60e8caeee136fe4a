#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

#include <sys/types.h>

namespace velmo {

// A child started from an argument vector (no shell), with its standard output
// and standard error merged into one pipe; standard input is ours or, for a child
// that must never wait on it, empty (/dev/null); the environment and the working
// directory are ours, the environment with the given "NAME=value" entries in place
// of ours of the same name.
//
// The child is waited for without being reaped (waitForExit), so its process id
// stays ours until reap(); whoever may still terminate it through a shared
// handle must have dropped that handle before reap() is called. terminate() on
// a reaped child does nothing, so a signal never reaches a reused process id.
//
// The child never outlives us: the kernel kills it (SIGKILL) when the thread
// that started it ends, which for a whole process ending means any way at all,
// a crash or SIGKILL included. So the thread that calls start() must be one
// that lives until it has waited for the child, as the batch worker does; a
// short-lived helper thread would take the child with it.
class ChildProcess {
public:
    enum class Input { Ours, None };

    // Throws Failure("OSError", ...) when the program cannot be started.
    static std::shared_ptr<ChildProcess> start(const QString& program, const QStringList& arguments,
                                               const QStringList& environment = {}, Input input = Input::Ours);
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Blocks until output arrives; an empty result means the output has ended.
    QByteArray read();
    // SIGTERM, unless the child has been reaped. Safe from any thread.
    void terminate();
    // SIGKILL, unless the child has been reaped. Safe from any thread.
    void kill();
    // Whether the child has ended (reaped or not); does not block. Safe from any thread.
    bool hasExited() const;
    // Blocks until the child has ended; it stays a zombie until reap().
    void waitForExit();
    // Collects the child and answers its exit code: the negative signal number
    // when a signal ended it.
    int reap();

    pid_t pid() const { return m_pid; }

private:
    ChildProcess(pid_t pid, int readFd) : m_pid(pid), m_readFd(readFd) {}

    pid_t m_pid;
    int m_readFd;
    std::atomic<bool> m_reaped{false};
    int m_exitCode = 0;
};

} // namespace velmo
