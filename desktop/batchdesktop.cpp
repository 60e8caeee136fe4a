#include "desktop/batchdesktop.h"

#include "desktop/desktoptexts.h"

namespace velmo {

BatchDesktop::BatchDesktop(DesktopHooks hooks) : m_hooks(std::move(hooks)), m_notice(m_hooks.icon, m_hooks.raiseWindow)
{
}

void BatchDesktop::batchStarted(const QStringList& files)
{
    m_notice.withdraw();
    m_inhibitor.hold(inhibitReason(files));
    m_launcher.show(0.0, int(files.size()));
}

void BatchDesktop::batchProgress(double fraction, int filesLeft)
{
    m_launcher.show(fraction, filesLeft);
}

void BatchDesktop::batchEnded(const BatchOutcome& outcome)
{
    m_inhibitor.release();
    m_launcher.clear();
    if (!(m_hooks.isWindowActive && m_hooks.isWindowActive()))
        m_notice.show(outcome);
}

} // namespace velmo
