#include "core/settings/inifile.h"

#include "core/common/failure.h"
#include "core/common/lineending.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>

namespace velmo {

bool isIniSpace(QChar c)
{
    // Python counts the information separators U+001C..U+001F as white space; Qt does not.
    return c.isSpace() || (c.unicode() >= 0x1c && c.unicode() <= 0x1f);
}

namespace {

QStringView trimmedView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isIniSpace(text[begin]))
        ++begin;
    while (end > begin && isIniSpace(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

QStringView rightTrimmedView(QStringView text)
{
    qsizetype end = text.size();
    while (end > 0 && isIniSpace(text[end - 1]))
        --end;
    return text.first(end);
}

// Lines as Python's text files deliver them: "\r\n", "\r" and "\n" each end a line.
QList<QStringView> splitLines(QStringView text)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\n' && text[i] != u'\r')
            continue;
        lines << text.sliced(start, i - start);
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.sliced(start);
    return lines;
}

const QString DEFAULT_SECTION = QStringLiteral("DEFAULT");

bool isCased(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Letter_Lowercase || category == QChar::Letter_Uppercase ||
           category == QChar::Letter_Titlecase;
}

bool isCaseIgnorable(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Letter_Modifier:
    case QChar::Symbol_Modifier:
        return true;
    default:
        break;
    }
    // Apostrophes and the marks that may stand inside a word.
    static constexpr char32_t inWord[] = {0x27,   0x2e,   0x3a,   0xb7,   0x387,  0x5f4,  0x2018, 0x2019,
                                          0x2024, 0x2027, 0xfe13, 0xfe52, 0xfe55, 0xff07, 0xff0e, 0xff1a};
    return std::find(std::begin(inWord), std::end(inWord), c) != std::end(inWord);
}

// Keys are lowered as Python lowers them, which also turns a capital sigma at the
// end of a word into the final form.
QString lowered(QStringView text)
{
    const QList<uint> points = text.toUcs4();
    QString out;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const char32_t c = points[i];
        if (c != 0x3a3) {
            // Not QString::fromUcs4, which takes a U+FEFF for a byte order mark and drops it.
            out += QStringView(QChar::fromUcs4(c)).toString().toLower();
            continue;
        }
        qsizetype before = i - 1;
        while (before >= 0 && isCaseIgnorable(points[before]))
            --before;
        qsizetype after = i + 1;
        while (after < points.size() && isCaseIgnorable(points[after]))
            ++after;
        const bool final =
            before >= 0 && isCased(points[before]) && (after == points.size() || !isCased(points[after]));
        out += final ? QChar(0x3c2) : QChar(0x3c3);
    }
    return out;
}

// A section while it is read: a value is a list of lines until the end of the file.
struct PendingSection {
    QString name;
    QList<std::pair<QString, QStringList>> entries;
    QHash<QString, qsizetype> index;
};

[[noreturn]] void fail(const char* kind, int lineNumber, const QString& what)
{
    throw Failure(QString::fromLatin1(kind), QStringLiteral("line %1: %2").arg(lineNumber).arg(what));
}

} // namespace

QString iniTrimmed(QStringView text)
{
    return trimmedView(text).toString();
}

IniDocument IniDocument::parse(QStringView text)
{
    return read(text, true);
}

IniDocument IniDocument::recover(QStringView text)
{
    return read(text, false);
}

// Follows configparser's reading loop step by step, so that every file means the
// same here as there, down to which error a broken file reports first.
IniDocument IniDocument::read(QStringView text, bool strict)
{
    QList<PendingSection> sections;
    QHash<QString, qsizetype> sectionIndex;
    QSet<QString> seenSections;
    QSet<std::pair<QString, QString>> seenKeys;
    qsizetype current = -1; // section the lines go to
    QString currentKey;     // key that indented lines continue; empty when none
    qsizetype indentLevel = 0;
    std::optional<Failure> lineError; // a bad line is reported only after the whole file, as configparser does

    const QList<QStringView> lines = splitLines(text);
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QStringView line = lines[n];
        const int lineNumber = static_cast<int>(n + 1);
        const QStringView content = trimmedView(line);
        const bool comment = content.startsWith(u'#') || content.startsWith(u';');
        if (comment || content.isEmpty()) {
            // An empty line belongs to the value being continued; a comment line is skipped.
            if (!comment && current >= 0 && !currentKey.isEmpty()) {
                PendingSection& section = sections[current];
                section.entries[section.index.value(currentKey)].second << QString();
            }
            continue;
        }

        qsizetype indent = 0;
        while (isIniSpace(line[indent]))
            ++indent;
        if (current >= 0 && !currentKey.isEmpty() && indent > indentLevel) {
            PendingSection& section = sections[current];
            section.entries[section.index.value(currentKey)].second << content.toString();
            continue;
        }
        indentLevel = indent;

        const qsizetype close = content.lastIndexOf(u']');
        if (content.startsWith(u'[') && close >= 2) {
            const QString name = content.sliced(1, close - 1).toString();
            if (sectionIndex.contains(name) && name != DEFAULT_SECTION) {
                if (strict && seenSections.contains(name))
                    fail("DuplicateSectionError", lineNumber,
                         QStringLiteral("section \"%1\" already exists").arg(name));
            } else if (!sectionIndex.contains(name)) {
                sectionIndex.insert(name, sections.size());
                sections.append(PendingSection{name, {}, {}});
            }
            current = sectionIndex.value(name);
            if (name != DEFAULT_SECTION)
                seenSections.insert(name);
            currentKey.clear();
            continue;
        }

        if (current < 0) {
            if (strict)
                fail("MissingSectionHeaderError", lineNumber, QStringLiteral("no section before this line"));
            continue;
        }

        qsizetype delimiter = -1;
        for (qsizetype i = 0; i < content.size(); ++i) {
            if (content[i] == u'=' || content[i] == u':') {
                delimiter = i;
                break;
            }
        }
        if (delimiter < 0) {
            if (!lineError)
                lineError = Failure(QStringLiteral("ParsingError"),
                                    QStringLiteral("line %1: neither section, key nor comment").arg(lineNumber));
            continue;
        }
        const QString key = lowered(rightTrimmedView(content.first(delimiter)));
        const QString value = trimmedView(content.sliced(delimiter + 1)).toString();
        if (key.isEmpty()) {
            // configparser keeps reading after a key line without a key, and a second
            // one in the same section is a duplicate; a recovery drops such lines.
            if (!lineError)
                lineError = Failure(QStringLiteral("ParsingError"), QStringLiteral("line %1: no key").arg(lineNumber));
            if (!strict) {
                currentKey.clear();
                continue;
            }
        }
        PendingSection& section = sections[current];
        const std::pair<QString, QString> where{section.name, key};
        if (strict && seenKeys.contains(where))
            fail("DuplicateOptionError", lineNumber,
                 QStringLiteral("key \"%1\" already exists in section \"%2\"").arg(key, section.name));
        seenKeys.insert(where);
        if (section.index.contains(key)) {
            section.entries[section.index.value(key)].second = QStringList{value};
        } else {
            section.index.insert(key, section.entries.size());
            section.entries.append({key, QStringList{value}});
        }
        currentKey = key;
    }
    if (strict && lineError)
        throw *lineError;

    IniDocument document;
    for (const PendingSection& pending : sections) {
        IniSection section{pending.name, {}};
        for (const auto& [key, valueLines] : pending.entries)
            section.entries.append({key, rightTrimmedView(valueLines.join(u'\n')).toString()});
        document.m_sections.append(section);
    }
    return document;
}

bool IniDocument::hasSection(const QString& name) const
{
    if (name == DEFAULT_SECTION)
        return false;
    for (const IniSection& section : m_sections) {
        if (section.name == name)
            return true;
    }
    return false;
}

std::optional<QString> IniDocument::value(const QString& section, const QString& key) const
{
    if (!hasSection(section))
        return std::nullopt;
    std::optional<QString> fallback;
    for (const IniSection& candidate : m_sections) {
        if (candidate.name != section && candidate.name != DEFAULT_SECTION)
            continue;
        for (const auto& [name, value] : candidate.entries) {
            if (name != key)
                continue;
            if (candidate.name == section)
                return value;
            fallback = value;
        }
    }
    return fallback;
}

void IniDocument::setValue(const QString& section, const QString& key, const QString& value)
{
    const QString name = lowered(key);
    auto it =
        std::find_if(m_sections.begin(), m_sections.end(), [&](const IniSection& s) { return s.name == section; });
    if (it == m_sections.end()) {
        m_sections.append(IniSection{section, {}});
        it = m_sections.end() - 1;
    }
    for (auto& entry : it->entries) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    it->entries.append({name, value});
}

QString IniDocument::toText(QStringView eol) const
{
    // configparser keeps the defaults apart from the sections and writes them
    // first, and only when they hold a key, wherever the file had them.
    QList<const IniSection*> order;
    for (const IniSection& section : m_sections) {
        if (section.name == DEFAULT_SECTION && !section.entries.isEmpty())
            order.prepend(&section);
    }
    for (const IniSection& section : m_sections) {
        if (section.name != DEFAULT_SECTION)
            order.append(&section);
    }

    const QString continuation = eol.toString() + u'\t';
    QString text;
    for (const IniSection* sectionRef : order) {
        const IniSection& section = *sectionRef;
        text += u'[' + section.name + u']';
        text += eol;
        for (const auto& [key, value] : section.entries) {
            text += key + QStringLiteral(" = ");
            // Every kind of line break continues the value: a bare "\r" written as it
            // stands would end the line for any reader and break the file.
            for (qsizetype i = 0; i < value.size(); ++i) {
                if (value[i] == u'\r' || value[i] == u'\n') {
                    if (value[i] == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n')
                        ++i;
                    text += continuation;
                } else {
                    text += value[i];
                }
            }
            text += eol;
        }
        text += eol;
    }
    return text;
}

QString decodeIniBytes(const QByteArray& bytes)
{
    QByteArrayView body(bytes);
    if (body.startsWith("\xEF\xBB\xBF"))
        body = body.sliced(3);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    // A file saved by hand in the system's legacy code page (Windows) is still read.
    QStringDecoder local(QStringConverter::System, QStringConverter::Flag::ConvertInitialBom);
    text = local.decode(bytes);
    if (!local.hasError() && local.name() != utf8.name())
        return text;
    throw Failure(QStringLiteral("UnicodeDecodeError"), QStringLiteral("the file is not text in UTF-8"));
}

namespace {

QByteArray readBytes(const QString& path)
{
    if (!QFileInfo::exists(path))
        throw Failure(QStringLiteral("FileNotFoundError"), QStringLiteral("no such file: %1").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("OSError"), file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Failure(QStringLiteral("OSError"), file.errorString());
    return bytes;
}

} // namespace

IniDocument readIniFile(const QString& path)
{
    return IniDocument::parse(decodeIniBytes(readBytes(path)));
}

IniDocument recoverIniFile(const QString& path)
{
    QByteArray bytes;
    try {
        bytes = readBytes(path);
    } catch (const Failure&) {
        return {};
    }
    QString text;
    try {
        text = decodeIniBytes(bytes);
    } catch (const Failure&) {
        // Keep what is legible; the bytes that are not become replacement characters.
        text = QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes);
    }
    return IniDocument::recover(text);
}

bool writeIniFile(const QString& path, const IniDocument& document)
{
    QSaveFile file(path);
    // A folder the user may not write (an installed tree set up by an
    // administrator) can still hold a settings file the user may write: there
    // the file is written in place, since no new file can take its name.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = document.toText(textLineEnding()).toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace velmo
