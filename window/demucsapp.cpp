#include "window/demucsapp.h"

#include "core/output/unfinishedoutputs.h"
#include "core/startup/staledirs.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QPalette>
#include <QWidget>

namespace velmo {

DemucsApp::DemucsApp(QWidget* window, AppSeams seams)
    : m_seams(std::move(seams)), m_postTarget(std::make_unique<QObject>())
{
    m_root = window;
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

bool DemucsApp::_is_bundled() const
{
    return m_seams.config.bundled;
}

QStringList DemucsApp::selectedStems() const
{
    QStringList selected;
    for (const QString& stem : STEMS) {
        const auto it = m_stemVars.find(stem);
        if (it != m_stemVars.end() && it->second->value())
            selected << stem;
    }
    return selected;
}

int DemucsApp::rowPosition(const FileRowRef& row) const
{
    return static_cast<int>(m_fileIds.indexOf(row));
}

} // namespace velmo
