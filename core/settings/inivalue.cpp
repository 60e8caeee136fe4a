#include "core/settings/inivalue.h"

#include "core/common/failure.h"
#include "core/settings/inifile.h"

#include <QStringList>

namespace velmo {

namespace {

// Whether a value, written into a file and read back, stands for `text`.
bool readsBackAs(const QString& value, const QString& text)
{
    IniDocument probe;
    probe.setValue(QStringLiteral("v"), QStringLiteral("v"), value);
    try {
        const auto stored = IniDocument::parse(probe.toText(u"\n")).value(QStringLiteral("v"), QStringLiteral("v"));
        return stored && decodeIniValue(*stored) == text;
    } catch (const Failure&) {
        return false;
    }
}

QString guarded(const QString& text)
{
    QString value;
    value += u'\n';
    value += u'|';
    for (QChar c : text) {
        if (c == u'\n')
            value += QStringLiteral("|\n|");
        else if (c == u'\r')
            value += QStringLiteral("<\n|");
        else
            value += c;
    }
    value += u'|';
    return value;
}

} // namespace

QString encodeIniValue(const QString& text)
{
    const QString trimmed = iniTrimmed(text);
    if (readsBackAs(text, trimmed))
        return text;
    if (readsBackAs(trimmed, trimmed))
        return trimmed;
    return guarded(trimmed);
}

QString decodeIniValue(const QString& value)
{
    const QStringList lines = value.split(u'\n');
    if (lines.size() < 2 || !lines.first().isEmpty())
        return value;
    QString text;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const bool last = i + 1 == lines.size();
        if (line.size() < 2 || !line.startsWith(u'|'))
            return value;
        if (line.endsWith(u'|'))
            text += line.sliced(1, line.size() - 2) + (last ? QString() : QStringLiteral("\n"));
        else if (line.endsWith(u'<') && !last)
            text += line.sliced(1, line.size() - 2) + u'\r';
        else
            return value;
    }
    return text;
}

} // namespace velmo
