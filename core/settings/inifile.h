#pragma once

// The INI dialect of Python's configparser with its default settings, so that a
// file written by hand by someone who knows that dialect means what they expect:
//
// - a section line is "[" name "]" (anything after the last "]" is ignored); names
//   are exact, letter case included; "DEFAULT" holds keys that every section sees;
// - a key line is split at its first "=" or ":"; the key is trimmed and lowered,
//   the value trimmed; there are no inline comments and no keys without a value;
// - a line indented deeper than its key line continues the value on a new line;
//   an empty line inside a value is kept, empty lines at its end are not;
// - lines whose first non-blank character is "#" or ";" are comments, also in the
//   middle of a continued value, and neither end nor extend it;
// - a key before the first section, a section or a key (within its section) that
//   occurs twice, and any other line make the file unreadable.
// There is no "%" interpolation: values are taken as they stand.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

namespace velmo {

// White space as the dialect trims it (Python's str.isspace), a little wider than QChar::isSpace.
bool isIniSpace(QChar c);
QString iniTrimmed(QStringView text);

struct IniSection {
    QString name;
    // Keys in lower case, in the order they first appeared.
    QList<std::pair<QString, QString>> entries;
};

class IniDocument {
public:
    // Reads a text strictly. Throws Failure whose kind names configparser's error:
    // "MissingSectionHeaderError", "DuplicateSectionError", "DuplicateOptionError"
    // or "ParsingError" (a line of no known kind, or a key line without a key).
    static IniDocument parse(QStringView text);

    // Reads what it can of a text that parse() may reject, for a save that must not
    // lose more of a broken file than it has to: lines before the first section and
    // lines of no known kind are dropped, a repeated section continues the first one,
    // and a repeated key keeps its first place and takes the last value.
    static IniDocument recover(QStringView text);

    // Every section in the order of the file, "DEFAULT" included.
    const QList<IniSection>& sections() const { return m_sections; }

    // Whether the section exists; "DEFAULT" is not a section of its own.
    bool hasSection(const QString& name) const;

    // The section's value of a key, or the "DEFAULT" section's when the section has
    // none; empty when the section does not exist or neither has the key.
    std::optional<QString> value(const QString& section, const QString& key) const;

    // Sets a key of the section, which is added after all others when missing. An
    // existing key keeps its place; a new one goes to the end of the section.
    void setValue(const QString& section, const QString& key, const QString& value);

    // The document as configparser writes it: "DEFAULT" first and only when it holds
    // keys, then the other sections in their order; per section "[name]", one
    // "key = value" line per key (a line break in a value continues it on a line
    // indented by a tab), then one empty line. `eol` ends every line.
    QString toText(QStringView eol) const;

private:
    static IniDocument read(QStringView text, bool strict);

    QList<IniSection> m_sections;
};

// Text of an INI file's bytes: UTF-8 (an initial byte order mark is skipped), or the
// system's own encoding for bytes that are not UTF-8. Throws Failure "UnicodeDecodeError"
// when neither reads them.
QString decodeIniBytes(const QByteArray& bytes);

// Reads and parses a file strictly. Throws Failure: "FileNotFoundError", "OSError",
// "UnicodeDecodeError" or a parse error of IniDocument::parse.
IniDocument readIniFile(const QString& path);

// As much of a file as can be read; empty when it is missing or unreadable. Never throws.
IniDocument recoverIniFile(const QString& path);

// Writes the document as UTF-8 with the system's line endings (textLineEnding()), replacing the file
// atomically: on any failure the old file stays as it was. In a folder where no new
// file can be made (no write permission) an existing file that may be written is
// written in place instead, which a failure part-way can leave cut short. Returns
// whether it was written.
bool writeIniFile(const QString& path, const IniDocument& document);

} // namespace velmo
