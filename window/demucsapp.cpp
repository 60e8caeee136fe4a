#include "window/demucsapp.h"

#include "core/output/unfinishedoutputs.h"
#include "core/settings/startsettings.h"
#include "core/startup/staledirs.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QPalette>
#include <QWidget>

namespace velmo {

namespace {

// The settings as start-up read them; read here, once, when nobody did.
AppSeams withStartSettings(AppSeams seams)
{
    if (!seams.settings)
        seams.settings = readStartSettings(seams.config.settingsPath());
    return seams;
}

} // namespace

DemucsApp::DemucsApp(QWidget* window, AppSeams seams)
    : m_seams(withStartSettings(std::move(seams))), m_root(window), m_fileList(m_widgets, window, m_seams.openFiles),
      m_selection(m_widgets, window, m_seams.chooseFolder), m_statusLine(m_widgets),
      m_player(window, m_seams.player, m_seams.openFolder), m_finishedSongs(std::make_shared<FinishedSongs>()),
      m_batchEvents(std::make_shared<BatchEventsFanOut>(
          QList<std::shared_ptr<BatchEvents>>{m_finishedSongs, m_seams.batchEvents})),
      m_postTarget(std::make_unique<QObject>())
{
    m_root->setWindowTitle(QStringLiteral("Velmo v") + VERSION +
                           (m_seams.testWeights ? QStringLiteral(" (test weights)") : QString()));
    m_root->setFixedSize(600, 560);
    m_root->setAutoFillBackground(true);
    QPalette palette = m_root->palette();
    palette.setColor(QPalette::Window, QColor(QStringLiteral("#1F1F1F")));
    m_root->setPalette(palette);

    const QString logoPath = m_seams.config.logoPath();
    if (QFileInfo::exists(logoPath)) {
        QImage logo;
        // An unreadable logo is treated like a missing one: no icon, no message.
        if (logo.load(logoPath)) {
            const QIcon icon(QPixmap::fromImage(logo));
            m_root->setWindowIcon(icon);
            QGuiApplication::setWindowIcon(icon);
            m_iconRef = logo;
        }
    }

    makeBatchSession();
    _build_ui();
    _load_settings();
    _cleanup_stale_demucs_dirs();
    if (_check_updates_enabled())
        _async_update_check();
}

void DemucsApp::_cleanup_stale_demucs_dirs()
{
    const QString cwd = m_seams.workingDir.isEmpty() ? QDir::currentPath() : m_seams.workingDir;
    cleanupStaleDemucsDirs(m_seams.config, cwd);
    // What a Velmo killed during a separation left: temporary stems, stems cut
    // short, a partial mix.
    UnfinishedOutputs::sweepAbandoned(unfinishedOutputsFolder(m_seams.config.errorLogPath()));
}

std::optional<FinishedSong> DemucsApp::finishedSong(int position) const
{
    if (m_fileList.status(position) != QStringLiteral("ok"))
        return std::nullopt;
    return m_finishedSongs->song(m_fileList.files().value(position));
}

PlayerDialog* DemucsApp::openPlayer(int position)
{
    const std::optional<FinishedSong> song = finishedSong(position);
    return song ? m_player.open(*song) : nullptr;
}

bool DemucsApp::_is_bundled() const
{
    return m_seams.config.bundled;
}

} // namespace velmo
