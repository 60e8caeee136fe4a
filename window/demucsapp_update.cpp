#include "window/demucsapp.h"

#include "core/update/updatecheck.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QThread>
#include <QUrl>

namespace velmo {

// Starts the one update check of this run and returns at once. The check's
// thread sees only copies of what it needs and never this object: its one
// effect is the posted _show_update_available, which runs on the UI thread.
void DemucsApp::_async_update_check()
{
    Q_ASSERT(QThread::currentThread() == m_postTarget->thread());
    if (m_updateCheck.joinable())
        return;
    UpdateCheckOptions options;
    options.url = m_seams.updateUrl;
    options.extraCaCertificates = m_seams.updateCaCertificates;
    QObject* const postTarget = m_postTarget.get();
    m_updateCheck = std::jthread([this, postTarget, options = std::move(options)](std::stop_token stop) mutable {
        options.stop = std::move(stop);
        const std::optional<UpdateInfo> info = check_for_update(VERSION, options);
        if (!info)
            return;
        QMetaObject::invokeMethod(
            postTarget, [this, info = *info] { _show_update_available(info.version, info.download_url); },
            Qt::QueuedConnection);
    });
}

void DemucsApp::_show_update_available(const QString& version, const QString& url)
{
    m_updateUrl = url;
    if (!m_widgets._update_button)
        return;
    m_widgets._update_button->setText(QStringLiteral("v") + version + QStringLiteral(" available  >"));
    m_widgets._update_button->show();
}

void DemucsApp::_open_update_url()
{
    if (!isOpenableDownloadUrl(m_updateUrl))
        return;
    if (m_seams.openUrl)
        m_seams.openUrl(m_updateUrl);
    else
        QDesktopServices::openUrl(QUrl(m_updateUrl, QUrl::StrictMode));
}

} // namespace velmo
