#pragma once

// The choices for the next batch: the model (`model_var`: its name) and which of
// its stems (`stem_vars`, one for each stem the model has), what the file of the
// stems left out holds (`complement_var`: "sum" or "minus"), the quality preset
// (`quality_var`), the output-folder text (`output_var`) and the output's format
// and rate (`format_var`, `rate_var`: their settings values), as observables whose
// writes update what shows them; the saved selections applied at start and saved
// by Save Settings. Lives in the UI thread; a batch gets only the copy Start takes
// (batchParams).

#include "core/common/complement.h"
#include "core/common/constants.h"
#include "core/model/knownmodels.h"
#include "core/model/modeldescription.h"
#include "core/output/outputformat.h"
#include "core/output/outputrate.h"
#include "core/run/batchrunner.h"
#include "core/settings/settingsfile.h"
#include "window/appwidgets.h"

#include <QProperty>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace velmo {

class SelectionModel final {
public:
    // Returns the chosen folder; empty when the dialog was cancelled. Null: the
    // platform's folder chooser.
    using ChooseFolderDialog = std::function<QString(QWidget* parent)>;

    // The default model with only "vocals" selected, the sum complement, the preset
    // DEFAULT_QUALITY and an empty folder until the saved settings say otherwise. `widgets` is filled by the
    // window's builders; `window` parents the folder chooser.
    SelectionModel(AppWidgets& widgets, QWidget* window, ChooseFolderDialog chooseFolder);

    SelectionModel(const SelectionModel&) = delete;
    SelectionModel& operator=(const SelectionModel&) = delete;

    // Once the STEMS and QUALITY panels exist: their buttons, the model and
    // complement choices and the stem hint show the selection; the hint follows
    // every write to a stem variable, the buttons and the hint every write to the
    // model, the choices every write to theirs.
    void showStemsAndQuality();
    // Once the output-folder entry and the format and rate choices exist: the entry
    // and the output hint follow every write to the folder text, the choices every
    // write to theirs, and the stem hint names the files in the format.
    void showOutputFolder();

    void toggleStem(const QString& stem);
    // Shows the model's stem buttons alone, each restyled from its variable.
    void updateStemButtons();
    // By a known model's name: the stems follow it, those it does not have leave
    // the selection, and a selection left empty by that alone becomes DEFAULT_STEMS.
    // An unknown name changes nothing.
    void selectModel(const QString& name);
    // By its word, "sum" or "minus"; any other changes nothing.
    void selectComplement(const QString& word);
    // Selects a preset by label and restyles the quality buttons; an unknown label
    // changes nothing.
    void selectQuality(const QString& label);
    // By an OutputFormat's value, and an OutputRate's; an unknown value changes nothing.
    void selectFormat(const QString& value);
    void selectRate(const QString& value);
    void _choose_output();
    void _update_output_hint();
    void _update_stem_hint();

    // Applies the saved selections: the model when Velmo knows it, the stems named
    // that it has (savedStemsFor), the preset when it is one of QUALITY_PRESETS, the
    // folder as saved, the format, the rate and the complement when they are values
    // Velmo knows. Each is independent, but for the stems, which the model decides.
    void applySaved(const std::optional<StoredSelections>& saved);
    // Save Settings: nothing is shown either way (saveSelections).
    void save(const QString& settingsPath) const;

    // Selected stems in the model's stems' order (ModelDescription::stems).
    QStringList selectedStems() const;
    // The chosen model, and the complement.
    ModelDescription model() const;
    Complement complement() const;
    // What Start hands the batch: the stems, the preset's shifts (the default
    // preset's for a label that names none), the trimmed folder text, the format,
    // the rate, the model and the complement.
    BatchParams batchParams() const;

    const std::map<QString, std::unique_ptr<QProperty<bool>>>& stemVars() const { return m_stemVars; }
    QProperty<bool>& stemVar(const QString& stem) { return *m_stemVars.at(stem); }
    QProperty<QString>& qualityVar() { return m_qualityVar; }
    QProperty<QString>& outputVar() { return m_outputVar; }
    QProperty<QString>& formatVar() { return m_formatVar; }
    QProperty<QString>& rateVar() { return m_rateVar; }
    QProperty<QString>& modelVar() { return m_modelVar; }
    QProperty<QString>& complementVar() { return m_complementVar; }

private:
    // The stem variables follow the model: one for each of its stems, new ones
    // unselected; then what shows them.
    void followModel();
    void addStemVar(const QString& stem, bool selected);
    // The preset buttons' look follows the selected preset.
    void updateQualityButtons();
    // A choice shows the item whose data is `value`.
    void showChoice(const QString& objectName, const QString& value);
    OutputFormat format() const;

    AppWidgets& m_widgets;
    QWidget* m_window;
    ChooseFolderDialog m_chooseFolder;
    QProperty<QString> m_modelVar{defaultModel().name};
    std::map<QString, std::unique_ptr<QProperty<bool>>> m_stemVars;
    // Each stem variable's write notification, which refreshes the stem hint.
    std::map<QString, QPropertyNotifier> m_stemNotifiers;
    QProperty<QString> m_complementVar{complementWord(Complement::Sum)};
    QProperty<QString> m_qualityVar{DEFAULT_QUALITY};
    QProperty<QString> m_outputVar;
    QProperty<QString> m_formatVar{defaultOutputFormat().value};
    QProperty<QString> m_rateVar{outputRateValue(DEFAULT_OUTPUT_RATE)};
    std::vector<QPropertyNotifier> m_notifiers; // keep the observables' write notifications alive
};

} // namespace velmo
