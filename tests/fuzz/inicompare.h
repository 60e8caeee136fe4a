#pragma once

// Two INI documents compared as a save keeps them: configparser writes
// "DEFAULT" first and only when it holds keys, so the defaults are compared
// apart from the sections, whose order counts.

#include "core/settings/inifile.h"

namespace velmo::fuzz {

// `ignored` names a section left out of the comparison (none when empty).
inline bool sameIniDocument(const IniDocument& a, const IniDocument& b, const QString& ignored = {})
{
    const QString defaultName = QStringLiteral("DEFAULT");
    const auto defaults = [&defaultName](const IniDocument& document) {
        QList<std::pair<QString, QString>> entries;
        for (const IniSection& section : document.sections()) {
            if (section.name == defaultName)
                entries += section.entries;
        }
        return entries;
    };
    const auto others = [&](const IniDocument& document) {
        QList<IniSection> sections;
        for (const IniSection& section : document.sections()) {
            if (section.name != defaultName && (ignored.isEmpty() || section.name != ignored))
                sections.append(section);
        }
        return sections;
    };
    const QList<IniSection> left = others(a);
    const QList<IniSection> right = others(b);
    if (defaults(a) != defaults(b) || left.size() != right.size())
        return false;
    for (qsizetype i = 0; i < left.size(); ++i) {
        if (left[i].name != right[i].name || left[i].entries != right[i].entries)
            return false;
    }
    return true;
}

} // namespace velmo::fuzz
