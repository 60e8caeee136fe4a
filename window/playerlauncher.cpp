#include "window/playerlauncher.h"

#include "window/playerdialog.h"

#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

namespace velmo {

PlayerLauncher::PlayerLauncher(QWidget* window, StemPlayerFactory factory,
                               std::function<void(const QString&)> openFolder)
    : m_window(window), m_factory(std::move(factory)), m_openFolder(std::move(openFolder))
{
}

PlayerLauncher::~PlayerLauncher()
{
    delete m_dialog.data();
}

PlayerDialog* PlayerLauncher::open(const FinishedSong& song)
{
    if (!m_factory)
        return nullptr;
    if (m_dialog) {
        // Gone at once, not at the next turn of the event loop: two songs never sound together.
        delete m_dialog.data();
    }
    std::unique_ptr<StemPlayer> player = m_factory(song);
    if (!player)
        return nullptr;
    m_dialog = new PlayerDialog(
        std::move(player), [this](const QString& folder) { openFolder(folder); }, m_window);
    // Closed, it goes, and its sound with it.
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Shown at the next turn of the event loop: building it and laying it out for
    // its first frame are each a few milliseconds, and the window must not wait for both.
    QTimer::singleShot(0, m_dialog.data(), [dialog = m_dialog.data()] {
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    });
    return m_dialog.data();
}

void PlayerLauncher::openFolder(const QString& folder) const
{
    if (m_openFolder)
        m_openFolder(folder);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace velmo
