#pragma once

#include "core/run/batchevents.h"
#include "desktop/desktophooks.h"
#include "desktop/donenotice.h"
#include "desktop/launcherentry.h"
#include "desktop/sleepinhibitor.h"

namespace velmo {

// The desktop's part in a batch: from batchStarted to batchEnded the machine is
// kept from idle suspend and the launcher entry shows the fraction and the files
// left; at the end both are cleared, and a notice says how it went unless the
// window is the active one. Lives in the UI thread, as BatchEvents' calls do.
class BatchDesktop final : public BatchEvents {
public:
    explicit BatchDesktop(DesktopHooks hooks);

    void batchStarted(const QStringList& files) override;
    void batchProgress(double fraction, int filesLeft) override;
    void batchEnded(const BatchOutcome& outcome) override;

    const SleepInhibitor& inhibitor() const { return m_inhibitor; }
    const DoneNotice& notice() const { return m_notice; }

private:
    DesktopHooks m_hooks;
    SleepInhibitor m_inhibitor;
    LauncherEntry m_launcher;
    DoneNotice m_notice;
};

} // namespace velmo
