#include "window/selectionmodel.h"

#include "core/presentation/hints.h"
#include "window/togglelook.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace velmo {

SelectionModel::SelectionModel(AppWidgets& widgets, QWidget* window, ChooseFolderDialog chooseFolder)
    : m_widgets(widgets), m_window(window), m_chooseFolder(std::move(chooseFolder))
{
    for (const QString& stem : STEMS)
        m_stemVars[stem] = std::make_unique<QProperty<bool>>(stem == QStringLiteral("vocals"));
}

void SelectionModel::showStemsAndQuality()
{
    updateStemButtons();
    // Every write to a stem variable refreshes the stem hint.
    for (const QString& stem : STEMS)
        m_notifiers.push_back(m_stemVars[stem]->addNotifier([this] { updateStemHint(); }));
    updateStemHint();
    m_qualityVar = DEFAULT_QUALITY;
    selectQuality(m_qualityVar.value());
}

void SelectionModel::showOutputFolder()
{
    m_notifiers.push_back(m_outputVar.addNotifier([this] {
        // Settings and the folder chooser write the variable; the entry follows.
        if (auto* entry = m_widgets.scroll_frame->findChild<QLineEdit*>(QStringLiteral("output_entry"));
            entry && entry->text() != m_outputVar.value())
            entry->setText(m_outputVar.value());
        updateOutputHint();
    }));
    updateOutputHint();
    // Settings write the choices' variables too; the choices follow, and the stem
    // hint names the files in the format.
    m_notifiers.push_back(m_formatVar.addNotifier([this] {
        showChoice(QStringLiteral("format_choice"), m_formatVar.value());
        updateStemHint();
    }));
    m_notifiers.push_back(
        m_rateVar.addNotifier([this] { showChoice(QStringLiteral("rate_choice"), m_rateVar.value()); }));
    showChoice(QStringLiteral("format_choice"), m_formatVar.value());
    showChoice(QStringLiteral("rate_choice"), m_rateVar.value());
}

void SelectionModel::showChoice(const QString& objectName, const QString& value)
{
    auto* choice = m_widgets.scroll_frame ? m_widgets.scroll_frame->findChild<QComboBox*>(objectName) : nullptr;
    if (!choice)
        return;
    const int index = choice->findData(value);
    if (index >= 0 && index != choice->currentIndex())
        choice->setCurrentIndex(index);
}

void SelectionModel::selectFormat(const QString& value)
{
    if (const std::optional<OutputFormat> format = outputFormatNamed(value))
        m_formatVar = format->value;
}

void SelectionModel::selectRate(const QString& value)
{
    if (const std::optional<OutputRate> rate = outputRateNamed(value))
        m_rateVar = outputRateValue(*rate);
}

OutputFormat SelectionModel::format() const
{
    return outputFormatNamed(m_formatVar.value()).value_or(defaultOutputFormat());
}

void SelectionModel::chooseOutput()
{
    const QString folder = m_chooseFolder ? m_chooseFolder(m_window) : QFileDialog::getExistingDirectory(m_window);
    if (!folder.isEmpty())
        m_outputVar = folder;
}

void SelectionModel::toggleStem(const QString& stem)
{
    const auto it = m_stemVars.find(stem);
    if (it == m_stemVars.end())
        return;
    // The write notification refreshes the hint; the looks follow.
    *it->second = !it->second->value();
    updateStemButtons();
}

void SelectionModel::updateStemButtons()
{
    for (const QString& stem : STEMS) {
        const auto var = m_stemVars.find(stem);
        if (QPushButton* button = m_widgets._stem_btns.value(stem); button && var != m_stemVars.end())
            applyToggleLook(button, var->second->value());
    }
}

void SelectionModel::selectQuality(const QString& label)
{
    // The selection always names a preset; an unknown label changes nothing.
    if (!m_widgets._quality_btns.contains(label) && shiftsForPreset(label) == 0)
        return;
    m_qualityVar = label;
    updateQualityButtons();
}

void SelectionModel::updateQualityButtons()
{
    for (auto it = m_widgets._quality_btns.cbegin(); it != m_widgets._quality_btns.cend(); ++it)
        applyToggleLook(it.value(), it.key() == m_qualityVar.value());
}

void SelectionModel::updateOutputHint()
{
    if (m_widgets.output_hint)
        m_widgets.output_hint->setText(outputHintText(m_outputVar.value()));
}

void SelectionModel::updateStemHint()
{
    if (m_widgets.stem_hint)
        m_widgets.stem_hint->setText(stemHintText(selectedStems(), format().extension));
}

void SelectionModel::applySaved(const std::optional<StoredSelections>& saved)
{
    // The stems, the preset and the folder in this order; the stem hint and the
    // output hint follow through their notifications.
    if (!saved)
        return;
    if (saved->stems) {
        const QStringList chosen = stemsFromSetting(*saved->stems);
        for (const QString& stem : STEMS)
            m_stemVars.at(stem)->setValue(chosen.contains(stem));
        updateStemButtons();
    }
    if (saved->quality && shiftsForPreset(*saved->quality) != 0)
        selectQuality(*saved->quality);
    if (saved->outputDir)
        m_outputVar.setValue(*saved->outputDir);
    if (saved->format)
        selectFormat(*saved->format);
    if (saved->rate)
        selectRate(*saved->rate);
}

void SelectionModel::save(const QString& settingsPath) const
{
    // Nothing is shown either way: a failed save leaves the old file as it was.
    const QString rate = m_rateVar.value();
    saveSelections(settingsPath, selectedStems(), m_qualityVar.value(), m_outputVar.value(),
                   {format().value, format() == defaultOutputFormat()},
                   {rate, rate == outputRateValue(DEFAULT_OUTPUT_RATE)});
}

QStringList SelectionModel::selectedStems() const
{
    QStringList selected;
    for (const QString& stem : STEMS) {
        const auto it = m_stemVars.find(stem);
        if (it != m_stemVars.end() && it->second->value())
            selected << stem;
    }
    return selected;
}

BatchParams SelectionModel::batchParams() const
{
    BatchParams params;
    params.selected_stems = selectedStems();
    params.shifts = shiftsForPreset(m_qualityVar.value());
    if (params.shifts == 0)
        params.shifts = shiftsForPreset(DEFAULT_QUALITY);
    params.output_dir = m_outputVar.value().trimmed();
    params.format = format();
    params.rate = outputRateNamed(m_rateVar.value()).value_or(DEFAULT_OUTPUT_RATE);
    return params;
}

} // namespace velmo
