#include "core/presentation/hints.h"
#include "window/demucsapp.h"
#include "window/togglelook.h"

#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

namespace velmo {

void DemucsApp::_choose_output()
{
    const QString folder =
        m_seams.chooseFolder ? m_seams.chooseFolder(m_root) : QFileDialog::getExistingDirectory(m_root);
    if (!folder.isEmpty())
        m_outputVar = folder;
}

void DemucsApp::_toggle_stem(const QString& stem)
{
    const auto it = m_stemVars.find(stem);
    if (it == m_stemVars.end())
        return;
    // The write notification refreshes the hint; the looks follow.
    *it->second = !it->second->value();
    _update_stem_buttons();
}

void DemucsApp::_update_stem_buttons()
{
    for (const QString& stem : STEMS) {
        const auto var = m_stemVars.find(stem);
        if (QPushButton* button = m_widgets._stem_btns.value(stem); button && var != m_stemVars.end())
            applyToggleLook(button, var->second->value());
    }
}

void DemucsApp::_select_quality(const QString& label)
{
    // The selection always names a preset; an unknown label changes nothing.
    if (!m_widgets._quality_btns.contains(label) && shiftsForPreset(label) == 0)
        return;
    m_qualityVar = label;
    for (auto it = m_widgets._quality_btns.cbegin(); it != m_widgets._quality_btns.cend(); ++it)
        applyToggleLook(it.value(), it.key() == label);
}

void DemucsApp::_update_output_hint()
{
    if (m_widgets.output_hint)
        m_widgets.output_hint->setText(outputHintText(m_outputVar.value()));
}

void DemucsApp::_update_stem_hint()
{
    if (m_widgets.stem_hint)
        m_widgets.stem_hint->setText(stemHintText(selectedStems()));
}

} // namespace velmo
