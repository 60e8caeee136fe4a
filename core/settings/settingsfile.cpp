#include "core/settings/settingsfile.h"

#include "core/common/constants.h"
#include "core/settings/inifile.h"
#include "core/settings/inivalue.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <exception>

namespace velmo {

namespace {

std::optional<QString> storedText(const IniDocument& document, const QString& key)
{
    const auto value = document.value(SETTINGS_SECTION, key);
    if (!value)
        return std::nullopt;
    return decodeIniValue(*value);
}

const QString FORMAT_KEY = QStringLiteral("format");
const QString RATE_KEY = QStringLiteral("rate");

void storeChoice(IniDocument& document, const QString& key, const StoredChoice& choice)
{
    if (!choice.isDefault || document.value(SETTINGS_SECTION, key))
        document.setValue(SETTINGS_SECTION, key, encodeIniValue(choice.value));
}

} // namespace

std::optional<StoredSelections> readStoredSelections(const QString& path)
{
    return storedSelectionsIn(readIniFile(path));
}

std::optional<StoredSelections> storedSelectionsIn(const IniDocument& document)
{
    if (!document.hasSection(SETTINGS_SECTION))
        return std::nullopt;
    return StoredSelections{
        storedText(document, QStringLiteral("stems")),
        storedText(document, QStringLiteral("quality")),
        storedText(document, QStringLiteral("output_dir")),
        storedText(document, FORMAT_KEY),
        storedText(document, RATE_KEY),
    };
}

QStringList stemsFromSetting(const QString& value)
{
    QSet<QString> names;
    for (const QString& item : value.split(u','))
        names.insert(iniTrimmed(item));
    QStringList selected;
    for (const QString& stem : STEMS) {
        if (names.contains(stem))
            selected << stem;
    }
    return selected;
}

bool saveSelections(const QString& path, const QStringList& selectedStems, const QString& quality,
                    const QString& outputDir, const StoredChoice& format, const StoredChoice& rate)
{
    try {
        // A user's own settings folder does not exist until the first save.
        QDir().mkpath(QFileInfo(path).absolutePath());
        IniDocument document = recoverIniFile(path);
        document.setValue(SETTINGS_SECTION, QStringLiteral("stems"), encodeIniValue(selectedStems.join(u',')));
        document.setValue(SETTINGS_SECTION, QStringLiteral("quality"), encodeIniValue(quality));
        document.setValue(SETTINGS_SECTION, QStringLiteral("output_dir"), encodeIniValue(outputDir));
        storeChoice(document, FORMAT_KEY, format);
        storeChoice(document, RATE_KEY, rate);
        return writeIniFile(path, document);
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<bool> parseSettingsBoolean(const QString& value)
{
    const QString word = iniTrimmed(value).toLower();
    if (word == u"1" || word == u"yes" || word == u"true" || word == u"on")
        return true;
    if (word == u"0" || word == u"no" || word == u"false" || word == u"off")
        return false;
    return std::nullopt;
}

} // namespace velmo
