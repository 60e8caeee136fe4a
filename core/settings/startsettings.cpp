#include "core/settings/startsettings.h"

#include "core/settings/inifile.h"
#include "core/settings/inivalue.h"

#include <exception>

namespace velmo {

namespace {

// A key's text in the section "settings", trimmed and in lower case; empty when missing.
QString settingsWord(const IniDocument& document, const QString& key)
{
    const auto value = document.value(SETTINGS_SECTION, key);
    return value ? iniTrimmed(decodeIniValue(*value)).toLower() : QString();
}

bool checkUpdatesIn(const IniDocument& document)
{
    if (!document.hasSection(SETTINGS_SECTION))
        return true;
    // The value as written: the switch is a word a person types, never a stored text.
    const auto value = document.value(SETTINGS_SECTION, QStringLiteral("check_updates"));
    return value ? parseSettingsBoolean(*value).value_or(true) : true;
}

} // namespace

StartSettings startSettingsIn(const IniDocument& document)
{
    StartSettings settings;
    settings.selections = storedSelectionsIn(document);
    settings.checkUpdates = checkUpdatesIn(document);
    if (settingsWord(document, QStringLiteral("engine")) == u"python")
        settings.engine = EngineKind::Python;
    settings.bf16 = settingsWord(document, QStringLiteral("precision")) == u"bf16";
    return settings;
}

StartSettings readStartSettings(const QString& path)
{
    try {
        return startSettingsIn(readIniFile(path));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace velmo
