/*
 * Holds what the user has chosen for a separation and keeps the window's controls in step with it.
 * Each choice is a property; writing one runs its notifiers at once, and these update the hints,
 * the combo boxes and, for the model, the set of stem variables. The notifiers are kept in members
 * because destroying one ends its subscription. showStemsAndQuality and showOutputFolder connect
 * the choices to the widgets, and batchParams and save read the result. Names that are not known
 * are either refused on writing or replaced by a default on reading.
 */
#include "window/selectionmodel.h"

#include "core/presentation/hints.h"
#include "window/togglelook.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace velmo {

SelectionModel::SelectionModel(AppWidgets& widgets, QWidget* window, ChooseFolderDialog chooseFolder)
    : m_widgets(widgets), m_window(window), m_chooseFolder(std::move(chooseFolder))
{
    for (const QString& stem : model().stems())
        addStemVar(stem, DEFAULT_STEMS.contains(stem));
    // Whoever writes the model (its choice, the settings, a test), the stems follow.
    m_notifiers.push_back(m_modelVar.addNotifier([this] { followModel(); }));
}

void SelectionModel::addStemVar(const QString& stem, bool selected)
{
    auto& var = m_stemVars[stem];
    // The starting value is given before the notifier exists, so creating a stem does not refresh
    // the hint.
    var = std::make_unique<QProperty<bool>>(selected);
    // Every write to a stem variable refreshes the stem hint (once the hint exists).
    m_stemNotifiers[stem] = var->addNotifier([this] { _update_stem_hint(); });
}

// Resets the preset to the default, so saved selections must be applied after this call or their
// preset is lost. It also adds a notifier each time, so it is meant to run once.
void SelectionModel::showStemsAndQuality()
{
    updateStemButtons();
    _update_stem_hint();
    m_qualityVar = DEFAULT_QUALITY;
    selectQuality(m_qualityVar.value());
    m_notifiers.push_back(m_complementVar.addNotifier(
        [this] { showChoice(QStringLiteral("complement_choice"), m_complementVar.value()); }));
    showChoice(QStringLiteral("model_choice"), m_modelVar.value());
    showChoice(QStringLiteral("complement_choice"), m_complementVar.value());
}

// Rebuilds the stem variables for the new model. Stems that both models have keep their choice,
// those the new one lacks are dropped, and new ones start unselected.
void SelectionModel::followModel()
{
    const QStringList stems = model().stems();
    // Read before anything is erased; afterwards an emptied selection could not be told from one
    // that the user had left empty.
    const bool hadSelection =
        std::any_of(m_stemVars.cbegin(), m_stemVars.cend(), [](const auto& var) { return var.second->value(); });
    for (auto it = m_stemVars.begin(); it != m_stemVars.end();) {
        if (stems.contains(it->first)) {
            ++it;
            continue;
        }
        // The notifier goes first: its key is read from the entry that the next line destroys.
        m_stemNotifiers.erase(it->first);
        it = m_stemVars.erase(it);
    }
    for (const QString& stem : stems)
        if (!m_stemVars.contains(stem))
            addStemVar(stem, false);
    // Stems only another model has were all that was selected: Start would do nothing.
    if (hadSelection && selectedStems().isEmpty())
        for (const QString& stem : DEFAULT_STEMS)
            if (const auto it = m_stemVars.find(stem); it != m_stemVars.end())
                it->second->setValue(true);
    updateStemButtons();
    _update_stem_hint();
    showChoice(QStringLiteral("model_choice"), m_modelVar.value());
}

void SelectionModel::selectModel(const QString& name)
{
    if (const std::optional<ModelDescription> known = modelNamed(name))
        m_modelVar = known->name;
}

void SelectionModel::selectComplement(const QString& word)
{
    if (const std::optional<Complement> known = complementFromWord(word))
        m_complementVar = complementWord(*known);
}

// Falls back to the default model when the variable names none that is known, so callers need no
// check.
ModelDescription SelectionModel::model() const
{
    return modelNamed(m_modelVar.value()).value_or(defaultModel());
}

Complement SelectionModel::complement() const
{
    return complementFromWord(m_complementVar.value()).value_or(Complement::Sum);
}

// Expects scroll_frame to exist by the time the folder changes, since the notifier searches it for
// the entry.
void SelectionModel::showOutputFolder()
{
    m_notifiers.push_back(m_outputVar.addNotifier([this] {
        // Settings and the folder chooser write the variable; the entry follows.
        if (auto* entry = m_widgets.scroll_frame->findChild<QLineEdit*>(QStringLiteral("output_entry"));
            entry && entry->text() != m_outputVar.value())
            entry->setText(m_outputVar.value());
        _update_output_hint();
    }));
    // A notifier does not run when it is added, so the current values are shown by hand, here and
    // at the end.
    _update_output_hint();
    // Settings write the choices' variables too; the choices follow, and the stem
    // hint names the files in the format.
    m_notifiers.push_back(m_formatVar.addNotifier([this] {
        showChoice(QStringLiteral("format_choice"), m_formatVar.value());
        _update_stem_hint();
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
    // Looks for the item's data, not its visible text. A value that is not in the list gives -1
    // and leaves the choice as it is.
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

void SelectionModel::_choose_output()
{
    const QString folder = m_chooseFolder ? m_chooseFolder(m_window) : QFileDialog::getExistingDirectory(m_window);
    // A cancelled dialog returns an empty string, and the folder stays.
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
    // A button for every stem any model has; the model's alone are shown.
    for (auto it = m_widgets._stem_btns.cbegin(); it != m_widgets._stem_btns.cend(); ++it) {
        const auto var = m_stemVars.find(it.key());
        const bool offered = var != m_stemVars.end();
        // True when the button is in the wrong state: hidden though offered, or shown though not.
        // isHidden is used because isVisible is also false while the window itself is not shown
        // yet.
        if (it.value()->isHidden() == offered)
            it.value()->setVisible(offered);
        if (offered)
            applyToggleLook(it.value(), var->second->value());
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

void SelectionModel::_update_output_hint()
{
    if (m_widgets.output_hint)
        m_widgets.output_hint->setText(outputHintText(m_outputVar.value()));
}

// Depends on the selected stems, the format and the model, so a change to any of the three has to
// lead here.
void SelectionModel::_update_stem_hint()
{
    if (m_widgets.stem_hint)
        m_widgets.stem_hint->setText(stemHintText(selectedStems(), format().extension, model().stems()));
}

void SelectionModel::applySaved(const std::optional<StoredSelections>& saved)
{
    // The model (the stems are its), then the stems, the preset and the folder in
    // this order; the stem hint and the output hint follow through their
    // notifications.
    if (!saved)
        return;
    // Writing the model runs followModel before the next line, so the stems below meet the new
    // model's variables. In the other order, saved stems that only this model has would find no
    // variable.
    if (saved->model)
        if (const std::optional<ModelDescription> known = storedModel(*saved->model))
            m_modelVar = known->name;
    if (saved->stems) {
        const QStringList chosen = savedStemsFor(*saved->stems, model());
        // Stems missing from the saved list are switched off, not left alone. Each write refreshes
        // the hint, which only reads the map, so the loop stays valid.
        for (const auto& [stem, var] : m_stemVars)
            var->setValue(chosen.contains(stem));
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
    if (saved->complement)
        selectComplement(*saved->complement);
}

void SelectionModel::save(const QString& settingsPath) const
{
    // Nothing is shown either way: a failed save leaves the old file as it was.
    const QString rate = m_rateVar.value();
    const QString modelName = model().name;
    const QString complementText = complementWord(complement());
    saveSelections(settingsPath, selectedStems(), m_qualityVar.value(), m_outputVar.value(),
                   {.format = {format().value, format() == defaultOutputFormat()},
                    .rate = {rate, rate == outputRateValue(DEFAULT_OUTPUT_RATE)},
                    .model = {modelName, modelName == defaultModel().name},
                    .complement = {complementText, complement() == Complement::Sum}});
}

QStringList SelectionModel::selectedStems() const
{
    QStringList selected;
    // Follows the model's order, not the map's or the order of the clicks.
    for (const QString& stem : model().stems()) {
        const auto it = m_stemVars.find(stem);
        if (it != m_stemVars.end() && it->second->value())
            selected << stem;
    }
    return selected;
}

// Gathers the choices for a batch, with each value valid even if its variable is not: an unknown
// preset gives 0 shifts and is replaced by the default preset's number, and an unknown rate by the
// default rate. Spaces around the folder are cut here; the variable keeps them.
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
    params.model = model();
    params.complement = complement();
    return params;
}

} // namespace velmo
