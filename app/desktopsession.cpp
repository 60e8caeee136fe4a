#include "app/desktopsession.h"

#include "desktop/batchdesktop.h"
#include "desktop/desktopids.h"
#include "window/bringtofront.h"
#include "window/demucsapp.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>

namespace velmo {

namespace {

QString noticeIcon(const QString& logoPath)
{
    const QString logo = QFileInfo(logoPath).absoluteFilePath();
    return QFileInfo(logo).isFile() ? logo : APP_ID;
}

} // namespace

DesktopSession::DesktopSession(const QString& logoPath)
{
    DesktopHooks hooks;
    hooks.isWindowActive = [this] { return m_window && m_window->isActiveWindow(); };
    hooks.raiseWindow = [this] { raiseWindow(); };
    hooks.icon = noticeIcon(logoPath);
    m_batchDesktop = std::make_shared<BatchDesktop>(std::move(hooks));
}

DesktopSession::~DesktopSession() = default;

bool DesktopSession::claim(const QStringList& startFiles)
{
    return m_instance.claimOrHandOver(startFiles) != SingleInstance::Role::HandedOver;
}

std::shared_ptr<BatchEvents> DesktopSession::batchEvents() const
{
    return m_batchDesktop;
}

void DesktopSession::attach(QWidget& window, DemucsApp& app)
{
    m_window = &window;
    if (ApplicationService* service = m_instance.service())
        service->attach([&app](const QStringList& paths) { app._on_drop(paths); }, [this] { raiseWindow(); });
}

void DesktopSession::raiseWindow()
{
    if (m_window)
        bringToFront(*m_window);
}

} // namespace velmo
