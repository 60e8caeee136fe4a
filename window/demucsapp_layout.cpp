#include "core/presentation/progressvalue.h"
#include "window/demucsapp.h"
#include "window/focusring.h"
#include "window/packing.h"
#include "window/palette.h"
#include "window/widgets.h"
#include "window/windowparts.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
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

    packTop(content, buildHeader(*this, m_widgets, m_widgets.scroll_frame, context),
            {.padx = 15, .pady = {10, 0}, .fill = true});

    QFrame* fileFrame = _section(m_widgets.scroll_frame, content, QStringLiteral("FILES"));
    fileFrame->setObjectName(QStringLiteral("file_frame"));
    buildFileList(*this, m_widgets, fileFrame, qobject_cast<QVBoxLayout*>(fileFrame->layout()), context);

    // Only "vocals" is selected until the settings say otherwise. Every write
    // to a stem variable refreshes the stem hint.
    for (const QString& stem : STEMS)
        m_stemVars[stem] = std::make_unique<QProperty<bool>>(stem == QStringLiteral("vocals"));
    packTop(content, buildPanelRow(*this, m_widgets, m_widgets.scroll_frame, context),
            {.padx = 15, .pady = {5, 0}, .fill = true});
    _update_stem_buttons();
    for (const QString& stem : STEMS)
        m_notifiers.push_back(m_stemVars[stem]->addNotifier([this] { _update_stem_hint(); }));
    _update_stem_hint();
    m_qualityVar = DEFAULT_QUALITY;
    _select_quality(m_qualityVar.value());

    QFrame* outputFrame = _section(m_widgets.scroll_frame, content, QStringLiteral("OUTPUT FOLDER"));
    outputFrame->setObjectName(QStringLiteral("output_frame"));
    buildOutputFolder(*this, m_widgets, outputFrame, qobject_cast<QVBoxLayout*>(outputFrame->layout()), context);
    m_notifiers.push_back(m_outputVar.addNotifier([this] {
        // Settings and the folder chooser write the variable; the entry follows.
        if (auto* entry = m_widgets.scroll_frame->findChild<QLineEdit*>(QStringLiteral("output_entry"));
            entry && entry->text() != m_outputVar.value())
            entry->setText(m_outputVar.value());
        _update_output_hint();
    }));
    _update_output_hint();

    packTop(content, buildActionRow(*this, m_widgets, m_widgets.scroll_frame, context),
            {.padx = 15, .pady = {5, 5}, .fill = true});
    m_notifiers.push_back(m_progressTotalVar.addNotifier(
        [this] { m_widgets.progress_total_bar->setValue(progressSteps(m_progressTotalVar.value())); }));
    m_progressTotalVar = 0.0;
    m_widgets.progress_total_bar->setValue(0);
    finishStack(content);
    FocusRing::install(m_root);
}

} // namespace velmo
