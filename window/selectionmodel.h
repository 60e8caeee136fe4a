#pragma once

// The choices for the next batch: which stems (`stem_vars`, in STEMS order), the
// quality preset (`quality_var`), the output-folder text (`output_var`) and the
// output's format and rate (`format_var`, `rate_var`: their settings values), as
// observables whose writes update what shows them; the saved selections applied
// at start and saved by Save Settings. Lives in the UI thread; a batch gets only
// the copy Start takes (batchParams).

#include "core/common/constants.h"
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

    // Only "vocals" is selected, the preset is DEFAULT_QUALITY and the folder is
    // empty until the saved settings say otherwise. `widgets` is filled by the
    // window's builders; `window` parents the folder chooser.
    SelectionModel(AppWidgets& widgets, QWidget* window, ChooseFolderDialog chooseFolder);

    SelectionModel(const SelectionModel&) = delete;
    SelectionModel& operator=(const SelectionModel&) = delete;

    // Once the STEMS and QUALITY panels exist: their buttons and the stem hint show
    // the selection, and the hint follows every write to a stem variable.
    void showStemsAndQuality();
    // Once the output-folder entry and the format and rate choices exist: the entry
    // and the output hint follow every write to the folder text, the choices every
    // write to theirs, and the stem hint names the files in the format.
    void showOutputFolder();

    void toggleStem(const QString& stem);
    // Restyles the stem buttons from the stem variables.
    void updateStemButtons();
    // Selects a preset by label and restyles the quality buttons; an unknown label
    // changes nothing.
    void selectQuality(const QString& label);
    // By an OutputFormat's value, and an OutputRate's; an unknown value changes nothing.
    void selectFormat(const QString& value);
    void selectRate(const QString& value);
    void chooseOutput();
    void updateOutputHint();
    void updateStemHint();

    // Applies the saved selections: the stems named (stemsFromSetting), the preset
    // when it is one of QUALITY_PRESETS, the folder as saved, the format and the
    // rate when they are values Velmo knows. Each is independent.
    void applySaved(const std::optional<StoredSelections>& saved);
    // Save Settings: nothing is shown either way (saveSelections).
    void save(const QString& settingsPath) const;

    // Selected stems in STEMS order.
    QStringList selectedStems() const;
    // What Start hands the batch: the stems, the preset's shifts (the default
    // preset's for a label that names none), the trimmed folder text, the format
    // and the rate.
    BatchParams batchParams() const;

    const std::map<QString, std::unique_ptr<QProperty<bool>>>& stemVars() const { return m_stemVars; }
    QProperty<bool>& stemVar(const QString& stem) { return *m_stemVars.at(stem); }
    QProperty<QString>& qualityVar() { return m_qualityVar; }
    QProperty<QString>& outputVar() { return m_outputVar; }
    QProperty<QString>& formatVar() { return m_formatVar; }
    QProperty<QString>& rateVar() { return m_rateVar; }

private:
    // The preset buttons' look follows the selected preset.
    void updateQualityButtons();
    // A choice shows the item whose data is `value`.
    void showChoice(const QString& objectName, const QString& value);
    OutputFormat format() const;

    AppWidgets& m_widgets;
    QWidget* m_window;
    ChooseFolderDialog m_chooseFolder;
    std::map<QString, std::unique_ptr<QProperty<bool>>> m_stemVars;
    QProperty<QString> m_qualityVar{DEFAULT_QUALITY};
    QProperty<QString> m_outputVar;
    QProperty<QString> m_formatVar{defaultOutputFormat().value};
    QProperty<QString> m_rateVar{outputRateValue(DEFAULT_OUTPUT_RATE)};
    std::vector<QPropertyNotifier> m_notifiers; // keep the observables' write notifications alive
};

} // namespace velmo
