/*
 * Makes a pipe, gives its write end away and reports the release once reading the other end finds
 * it closed.
 */
#include "logininhibitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

LoginInhibitor::LoginInhibitor()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        std::perror("LoginInhibitor: pipe2");
        std::abort();
    }
    m_read = ends[0];
    m_write = ends[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_read, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
        char byte;
        if (::read(m_read, &byte, 1) <= 0) {
            m_released = true;
            // A pipe at its end stays readable, so the notifier would fire without pause if left
            // on.
            m_notifier->setEnabled(false);
            if (m_onReleased)
                m_onReleased();
        }
    });
}

LoginInhibitor::~LoginInhibitor()
{
    // The notifier must go before the descriptor it watches is closed.
    m_notifier.reset();
    ::close(m_read);
    if (m_write >= 0)
        ::close(m_write);
}

QDBusUnixFileDescriptor LoginInhibitor::handOut()
{
    QDBusUnixFileDescriptor fd(m_write); // a duplicate
    ::close(m_write);
    m_write = -1;
    return fd;
}
