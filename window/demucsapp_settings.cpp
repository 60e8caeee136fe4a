#include "window/demucsapp.h"

#include "core/settings/settingsfile.h"

#include <QDir>

#include <exception>

namespace velmo {

QString DemucsApp::_settings_path() const
{
    return m_seams.config.settingsPath();
}

void DemucsApp::_save_settings()
{
    // Nothing is shown either way: a failed save leaves the old file as it was.
    saveSelections(_settings_path(), selectedStems(), m_qualityVar.value(), m_outputVar.value());
}

void DemucsApp::_load_settings()
{
    // One unit of work: the first failure ends it silently, and what was applied
    // before it stays applied.
    try {
        const auto stored = readStoredSelections(_settings_path());
        if (!stored)
            return;
        if (stored->stems) {
            const QStringList chosen = stemsFromSetting(*stored->stems);
            for (const QString& stem : STEMS) {
                const auto it = m_stemVars.find(stem);
                if (it == m_stemVars.end())
                    return;
                it->second->setValue(chosen.contains(stem));
            }
            _update_stem_buttons();
        }
        if (stored->quality && shiftsForPreset(*stored->quality) != 0)
            _select_quality(*stored->quality);
        if (stored->outputDir)
            m_outputVar.setValue(*stored->outputDir);
    } catch (const std::exception&) {
    }
}

bool DemucsApp::_check_updates_enabled() const
{
    return checkUpdatesEnabled(_settings_path());
}

} // namespace velmo
