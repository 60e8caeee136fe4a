#pragma once

// The settings file "qz_velmo.ini" in the application directory: the saved stem
// selection, quality preset and output folder in its section "settings", the
// output format and rate once they are other than the defaults, and the keys that
// only a person writes: "check_updates", "engine" and "precision" (read at
// start-up, startsettings.h). The file is written only by Save Settings, which
// reads it afresh first; every other section and key of it survives a save,
// comments and the spelling of keys aside.

#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

class IniDocument;

inline const QString SETTINGS_FILE_NAME = QStringLiteral("qz_velmo.ini");
inline const QString SETTINGS_SECTION = QStringLiteral("settings");

// The selections a settings file holds; a member is set only when the section has its key.
struct StoredSelections {
    std::optional<QString> stems;
    std::optional<QString> quality;
    std::optional<QString> outputDir;
    std::optional<QString> format; // "format", an OutputFormat's value
    std::optional<QString> rate;   // "rate", an OutputRate's value
};

// A key Save Settings writes only once it says something: its value, and whether
// that is the default, which a file without the key means already. A file that
// has the key gets the value whatever it is.
struct StoredChoice {
    QString value;
    bool isDefault = true;
};

// Empty when the file is missing or has no section "settings". Throws Failure when
// the file cannot be read or parsed.
std::optional<StoredSelections> readStoredSelections(const QString& path);
// The same of a parsed file: empty when it has no section "settings".
std::optional<StoredSelections> storedSelectionsIn(const IniDocument& document);

// The stems of STEMS, in that order, that a stored "stems" value names: the value
// is split at every ",", each item trimmed and matched exactly, letter case included.
QStringList stemsFromSetting(const QString& value);

// Stores the selections in the file's section "settings", keeping every other
// section and key, and replaces the file atomically, or writes it in place where
// its folder cannot be written (writeIniFile). Of a file that cannot be parsed it
// keeps what IniDocument::recover reads. A missing folder of the file is made.
// "stems", "quality" and "output_dir" are always written, in this order; then
// "format" and "rate" as StoredChoice says. Returns whether the file was written;
// never throws, and a failure says nothing.
bool saveSelections(const QString& path, const QStringList& selectedStems, const QString& quality,
                    const QString& outputDir, const StoredChoice& format = {}, const StoredChoice& rate = {});

// A value of "check_updates": "1", "yes", "true", "on" are true and "0", "no",
// "false", "off" false, after trimming and in any letter case; anything else is none.
std::optional<bool> parseSettingsBoolean(const QString& value);

} // namespace velmo
