// The INI reader over any bytes: the strict reader either reads a file or names
// one of its four errors; the lenient reader reads everything, agrees with the
// strict one wherever that reads, and what it keeps is saved as text that the
// strict reader reads back as the same document.

#include "core/common/failure.h"
#include "core/settings/inifile.h"
#include "core/settings/inivalue.h"
#include "fuzzcheck.h"
#include "inicompare.h"

#include <QStringList>

using namespace velmo;
using velmo::fuzz::require;
using velmo::fuzz::sameIniDocument;

namespace {

const QString DEFAULT_NAME = QStringLiteral("DEFAULT");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    QString text;
    try {
        text = decodeIniBytes(bytes);
    } catch (const Failure& failure) {
        require(failure.kind() == QStringLiteral("UnicodeDecodeError"), "undecodable bytes are a UnicodeDecodeError");
        text = QString::fromUtf8(bytes);
    }

    std::optional<IniDocument> strict;
    try {
        strict = IniDocument::parse(text);
    } catch (const Failure& failure) {
        static const QStringList kinds = {QStringLiteral("MissingSectionHeaderError"),
                                          QStringLiteral("DuplicateSectionError"),
                                          QStringLiteral("DuplicateOptionError"), QStringLiteral("ParsingError")};
        require(kinds.contains(failure.kind()), "a rejected file names one of the reader's errors");
    }
    const IniDocument lenient = IniDocument::recover(text);
    if (strict)
        require(sameIniDocument(*strict, lenient), "the lenient reader reads a sound file as the strict one does");

    for (const IniSection& section : lenient.sections()) {
        for (const auto& [key, value] : section.entries) {
            require(!key.isEmpty(), "every key has a name");
            require(value.isEmpty() || !isIniSpace(value.back()), "no value ends in white space");
            decodeIniValue(value);
            if (section.name != DEFAULT_NAME)
                require(lenient.value(section.name, key) == value, "a section's own key is found");
        }
    }

    const QString saved = lenient.toText(u"\n");
    std::optional<IniDocument> reread;
    try {
        reread = IniDocument::parse(saved);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(failure.kind()), qPrintable(failure.message()));
    }
    require(reread.has_value(), "a saved document reads strictly");
    require(sameIniDocument(*reread, lenient), "a saved document reads back as itself");
    return 0;
}
