#pragma once

// The settings file as Velmo starts with it, read once by app/ and handed to the
// window (AppSeams::settings) and to the command line: the saved selections, the
// update check's switch and the engine's keys that only a person writes. Nothing
// re-reads the file for them while Velmo runs; Save Settings (saveSelections)
// reads it afresh, so whatever a person set survives a save.

#include "core/settings/settingsfile.h"

#include <QString>

#include <optional>

namespace velmo {

class IniDocument;

enum class EngineKind { Native, Python };

// Each key read on its own; a file that is missing or cannot be read or parsed
// leaves every member at its default.
struct StartSettings {
    // "stems", "quality", "output_dir", "format", "rate", "model" and "complement"
    // as saved; none without a section "settings".
    std::optional<StoredSelections> selections;
    // "check_updates": false only for a false value (parseSettingsBoolean) in the
    // section "settings"; a missing, empty or unknown value is true.
    bool checkUpdates = true;
    // "engine": Python only for "python", trimmed and in any letter case; any
    // other value, or none, is the native engine.
    EngineKind engine = EngineKind::Native;
    // "precision": bf16 only for "bf16", trimmed and in any letter case; any
    // other value, or none, is f32.
    bool bf16 = false;
};

// The settings of a parsed settings file.
StartSettings startSettingsIn(const IniDocument& document);

// Reads the settings file once. Never throws.
StartSettings readStartSettings(const QString& path);

} // namespace velmo
