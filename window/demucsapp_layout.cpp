#include "window/demucsapp.h"
#include "window/focusring.h"
#include "window/packing.h"
#include "window/palette.h"
#include "window/widgets.h"
#include "window/windowparts.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace velmo {

QFrame* DemucsApp::_section(QWidget* parent, QVBoxLayout* into, const QString& title)
{
    const QString slug = title.toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
    QFrame* frame = makePanel(parent, slug + QStringLiteral("_section"), BG_FRAME, 8);
    frame->setAccessibleName(title);
    packTop(into, frame, {.padx = 15, .pady = {5, 0}, .fill = true});
    QVBoxLayout* stack = stackLayout(frame);
    QLabel* heading = makeLabel(frame, slug + QStringLiteral("_title"), title, TEXT, 11, true);
    packTop(stack, heading, {.padx = 10, .pady = {5, 0}, .anchor = Anchor::West});
    return frame;
}

void DemucsApp::_build_ui()
{
    QObject* const context = m_postTarget.get();

    auto* rootLayout = stackLayout(m_root);
    m_widgets.scroll_frame = makePanel(m_root, QStringLiteral("scroll_frame"), BG, 0);
    packTop(rootLayout, m_widgets.scroll_frame, {.fill = true, .expand = true});
    QVBoxLayout* content = stackLayout(m_widgets.scroll_frame);

    const HeaderCommands header{.saveSettings = [this] { _save_settings(); },
                                .openUpdateUrl = [this] { _open_update_url(); }};
    packTop(content, buildHeader(m_widgets, m_iconRef, header, m_widgets.scroll_frame, context),
            {.padx = 15, .pady = {10, 0}, .fill = true});

    QFrame* fileFrame = _section(m_widgets.scroll_frame, content, QStringLiteral("FILES"));
    fileFrame->setObjectName(QStringLiteral("file_frame"));
    const FinishedSongRows songs{.player = m_player, .song = [this](int position) { return finishedSong(position); }};
    buildFileList(m_fileList, songs, m_widgets, m_seams.dpiFactor, m_root, fileFrame,
                  qobject_cast<QVBoxLayout*>(fileFrame->layout()), context);

    packTop(content, buildPanelRow(m_selection, m_widgets, m_widgets.scroll_frame, context),
            {.padx = 15, .pady = {5, 0}, .fill = true});
    m_selection.showStemsAndQuality();

    QFrame* outputFrame = _section(m_widgets.scroll_frame, content, QStringLiteral("OUTPUT FOLDER"));
    outputFrame->setObjectName(QStringLiteral("output_frame"));
    buildOutputFolder(m_selection, m_widgets, outputFrame, qobject_cast<QVBoxLayout*>(outputFrame->layout()), context);
    m_selection.showOutputFolder();

    const BatchCommands batch{.start = [this] { _start(); }, .cancel = [this] { _cancel(); }};
    packTop(content, buildActionRow(batch, m_widgets, m_widgets.scroll_frame, context),
            {.padx = 15, .pady = {5, 5}, .fill = true});
    m_statusLine.showFraction();
    finishStack(content);
    FocusRing::install(m_root);
}

} // namespace velmo
