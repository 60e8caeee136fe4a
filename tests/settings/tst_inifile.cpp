// The INI dialect: what each kind of line means, which files are rejected and
// with which error, what a recovery keeps of a broken file, the writer's exact
// bytes, and the value codec that carries any text through the file.

#include "core/common/failure.h"
#include "core/settings/inifile.h"
#include "core/settings/inivalue.h"

#include <QTest>

using namespace velmo;

namespace {

// Escapes line breaks, tabs, quotes and backslashes so that a dump stays on one line. Escaping the
// backslash keeps a real line break, shown as \n, distinct from a typed backslash and "n", shown
// as \\n.
QString quoted(const QString& value)
{
    QString out = QStringLiteral("\"");
    for (QChar c : value) {
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'"' || c == u'\\')
            out += u'\\' + QString(c);
        else
            out += c;
    }
    return out + u'"';
}

// One line per document: `[name] key="value" ...` for every section in file order.
QString dump(const IniDocument& document)
{
    QStringList parts;
    for (const IniSection& section : document.sections()) {
        parts << u'[' + section.name + u']';
        for (const auto& [key, value] : section.entries)
            parts << key + u'=' + quoted(value);
    }
    // A document without sections dumps as an empty string, which is what the "empty file" row
    // expects.
    return parts.join(u' ');
}

// The document, or "error: <kind>" when the strict reading rejects the text.
QString parsed(const QString& text)
{
    try {
        return dump(IniDocument::parse(text));
    } catch (const Failure& failure) {
        // Joins the prefix and the kind, so one expected column can hold either a dump or an
        // error.
        return QStringLiteral("error: ") + failure.kind();
    }
}

} // namespace

class TestIniFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // These rows also feed rewriteIsStable, so a new row must hold there too, where its text goes
    // through recover() and not through the strict reading.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Takes plain literals and decodes them as UTF-8, so escapes in a row must spell UTF-8
        // bytes: "\xc2\xa0" is one no-break space.
        auto row = [](const char* name, const char* text, const char* expected) {
            QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(expected);
        };
        row("empty file", "", "");
        row("as the application writes it", "[settings]\nstems = vocals,bass\nquality = High (2.5x)\noutput_dir = \n\n",
            "[settings] stems=\"vocals,bass\" quality=\"High (2.5x)\" output_dir=\"\"");
        row("colon delimiter", "[s]\na: b\n", "[s] a=\"b\"");
        // In "x:y = z" the colon comes first, so the key is "x" and the later "=" belongs to the
        // value.
        row("first delimiter of either kind", "[s]\na = b:c=d\nx:y = z\n", "[s] a=\"b:c=d\" x=\"y = z\"");
        row("keys trimmed and lowered", "[s]\n  STEMS  =  drums  \n", "[s] stems=\"drums\"");
        row("value trimmed", "[settings]\noutput_dir =   /music/out  \n", "[settings] output_dir=\"/music/out\"");
        row("empty value", "[s]\na =\nb=\n", "[s] a=\"\" b=\"\"");
        row("section names exact", "[Settings]\na = 1\n[ settings ]\nb = 2\n",
            "[Settings] a=\"1\" [ settings ] b=\"2\"");
        // The name runs to the last "]", giving "a]b", and the text after that bracket is ignored.
        row("section line ends at its last bracket", "[a]b] ; note\nk = v\n", "[a]b] k=\"v\"");
        row("section header wins over a key", "[s] = x\n", "[s]");
        row("full-line comments", "# top\n; top\n[s]\n  # indented\na = 1\n;last", "[s] a=\"1\"");
        row("no inline comments", "[s]\na = b ; c\nd = e # f\n", "[s] a=\"b ; c\" d=\"e # f\"");
        // A capital sigma becomes "ς" at the end of a word and "σ" elsewhere, and "İ" becomes two
        // characters, so a character-by-character mapping would not do.
        row("keys lowered as Python lowers them", "[s]\nΟΔΟΣ = 1\nΣΑ = 2\nİ = 3\n", "[s] οδος=\"1\" σα=\"2\" i̇=\"3\"");
        row("percent taken literally", "[s]\na = 100% %(b)s %%\n", "[s] a=\"100% %(b)s %%\"");
        row("beyond ASCII", "[Sektion ü]\nKLÜCK = värde ☃ 🎵\n", "[Sektion ü] klück=\"värde ☃ 🎵\"");
        row("Python's white space", "[s]\na = \x1c\u3000v\xc2\xa0\x1f\n", "[s] a=\"v\"");
        // Each line is trimmed before the lines are joined with "\n", so indentation is lost.
        row("continued value", "[s]\na = one\n  two\n\tthree  \nb = 2\n", "[s] a=\"one\\ntwo\\nthree\" b=\"2\"");
        // An empty line counts only if more of the value follows; the next row shows trailing ones
        // being dropped.
        row("empty line inside a value kept", "[s]\na = one\n\n  two\n", "[s] a=\"one\\n\\ntwo\"");
        row("empty lines at the end dropped", "[s]\na = one\n  two\n\n\n[t]\n", "[s] a=\"one\\ntwo\" [t]");
        row("comment inside a value skipped", "[s]\na = one\n# note\n  two\n", "[s] a=\"one\\ntwo\"");
        // The value starts with a line break because its first line is empty. The value codec uses
        // this shape to mark guarded text.
        row("continuation after an empty first line", "[s]\na =\n  one\n", "[s] a=\"\\none\"");
        // "b" is indented by two like "a" and so starts a new key; "more", at four, is deeper and
        // continues "b".
        row("continuation only deeper than the key", "[s]\n  a = 1\n  b = 2\n    more\n", "[s] a=\"1\" b=\"2\\nmore\"");
        row("section ends a value", "[s]\na = 1\n[t]\n  b = 2\n", "[s] a=\"1\" [t] b=\"2\"");
        // [DEFAULT] may repeat, unlike other sections, and its later keys join the first block.
        row("defaults section", "[DEFAULT]\nx = 1\n[s]\ny = 2\n[DEFAULT]\nz = 3\n",
            "[DEFAULT] x=\"1\" z=\"3\" [s] y=\"2\"");
        row("line endings CR LF and CR", "[s]\r\na = 1\r\nb = 2\rc = 3", "[s] a=\"1\" b=\"2\" c=\"3\"");
        row("CR LF inside a continued value", "[s]\r\na = one\r\n  two\r\n", "[s] a=\"one\\ntwo\"");
        row("same key in two sections", "[s]\na = 1\n[t]\na = 2\n", "[s] a=\"1\" [t] a=\"2\"");

        row("key before the first section", "a = 1\n[s]\n", "error: MissingSectionHeaderError");
        row("indented key before the first section", "  a = 1\n[s]\n", "error: MissingSectionHeaderError");
        // A header needs at least one character between the brackets, so "[]" opens no section.
        row("empty brackets before a section", "[]\n[s]\n", "error: MissingSectionHeaderError");
        row("duplicate section", "[s]\na = 1\n[s]\n", "error: DuplicateSectionError");
        row("duplicate key in another letter case", "[s]\na = 1\nA = 2\n", "error: DuplicateOptionError");
        row("duplicate key across defaults sections", "[DEFAULT]\na = 1\n[DEFAULT]\na = 2\n",
            "error: DuplicateOptionError");
        row("key without a value", "[s]\njust words\n", "error: ParsingError");
        row("line without a key", "[s]\n= v\n", "error: ParsingError");
        row("empty brackets in a section", "[s]\n[]\n", "error: ParsingError");
        // A bad line is noted and reported only at the end of the file, while a duplicate stops
        // the reading at once. The fourth line therefore decides the error, not the second.
        row("a later duplicate wins over a bad line", "[s]\nbad\na = 1\na = 2\n", "error: DuplicateOptionError");
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(parsed(text), expected);
    }

    void recover_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        auto row = [](const char* name, const char* text, const char* expected) {
            QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(expected);
        };
        row("readable file unchanged", "[s]\na = 1\n  more\n[DEFAULT]\nb = 2\n",
            "[s] a=\"1\\nmore\" [DEFAULT] b=\"2\"");
        row("lines before the first section dropped", "a = 1\n  b\n[s]\nc = 3\n", "[s] c=\"3\"");
        // The second [s] adds to the first: "a" is overwritten where it stands, "b" is appended,
        // and [t] keeps its place after [s].
        row("repeated section continues the first", "[s]\na = 1\n[t]\nx = 1\n[s]\na = 2\nb = 3\n",
            "[s] a=\"2\" b=\"3\" [t] x=\"1\"");
        // "A" lowers to "a", so 3 replaces 1 and the key stays ahead of "b".
        row("repeated key takes the last value", "[s]\na = 1\nb = 2\nA = 3\n", "[s] a=\"3\" b=\"2\"");
        row("bad lines dropped", "[s]\nbad line\nc = 3\n= v\nd = 4\n", "[s] c=\"3\" d=\"4\"");
    }
    void recover()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(dump(IniDocument::recover(text)), expected);
    }

    void lookup()
    {
        const IniDocument document =
            IniDocument::parse(u"[DEFAULT]\nshared = d\nown = d\n[settings]\nown = s\n[other]\n");
        QVERIFY(document.hasSection(QStringLiteral("settings")));
        // The defaults do not count as a section although the file has a [DEFAULT] header, and the
        // name match is case-sensitive.
        QVERIFY(!document.hasSection(QStringLiteral("DEFAULT")));
        QVERIFY(!document.hasSection(QStringLiteral("Settings")));
        // The marker tells a missing key from one that is present but empty.
        auto value = [&](const char* section, const char* key) {
            return document.value(QString::fromUtf8(section), QString::fromUtf8(key))
                .value_or(QStringLiteral("<none>"));
        };
        QCOMPARE(value("settings", "own"), QStringLiteral("s"));
        QCOMPARE(value("settings", "shared"), QStringLiteral("d"));
        // [other] is empty, so its "own" comes from the defaults; in "settings" the section's own
        // value wins.
        QCOMPARE(value("other", "own"), QStringLiteral("d"));
        QCOMPARE(value("settings", "missing"), QStringLiteral("<none>"));
        // The fallback needs an existing section: "shared" has a default, yet a lookup through an
        // absent section finds nothing.
        QCOMPARE(value("absent", "shared"), QStringLiteral("<none>"));
    }

    void writer()
    {
        IniDocument document = IniDocument::parse(u"[a]\nX = 1\n[settings]\nquality = Normal (1x)\n");
        // setValue lowers the key and appends it after "quality". The empty value still leaves
        // "stems = " with its trailing space, as the expected bytes show.
        document.setValue(QStringLiteral("settings"), QStringLiteral("Stems"), QString());
        // Replacing a value keeps the key's position in the file.
        document.setValue(QStringLiteral("settings"), QStringLiteral("quality"), QStringLiteral("Ultra (5x)"));
        // Each of the three kinds of line break is written as one ending followed by a tab, so the
        // following lines are read back as continuations.
        document.setValue(QStringLiteral("new"), QStringLiteral("k"), QStringLiteral("one\ntwo\r\nthree\rfour"));
        QCOMPARE(document.toText(u"\n"), QStringLiteral("[a]\nx = 1\n\n[settings]\nquality = Ultra (5x)\nstems = \n\n"
                                                        "[new]\nk = one\n\ttwo\n\tthree\n\tfour\n\n"));
        // The chosen ending also applies inside values, so no bare "\n" is left in the output.
        QCOMPARE(document.toText(u"\r\n"),
                 QStringLiteral("[a]\r\nx = 1\r\n\r\n[settings]\r\nquality = Ultra (5x)\r\nstems = \r\n\r\n"
                                "[new]\r\nk = one\r\n\ttwo\r\n\tthree\r\n\tfour\r\n\r\n"));
    }

    // Whatever a reading yields, writing it and reading that again yields the same.
    void rewriteIsStable_data() { parse_data(); }
    void rewriteIsStable()
    {
        QFETCH(QString, text);
        // Uses recover() because the shared rows include texts that the strict reading rejects.
        const IniDocument document = IniDocument::recover(text);
        const QString written = document.toText(u"\n");
        // The strict reading must accept what the writer produced, even from a recovered file. The
        // next check then asks for identical text from a second write.
        QCOMPARE(dump(IniDocument::parse(written)), dump(document));
        QCOMPARE(IniDocument::parse(written).toText(u"\n"), written);
    }

    void decodeBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("UTF-8") << QByteArray("[s]\na = \xc3\xbc") << QStringLiteral("[s]\na = ü");
        QTest::newRow("byte order mark skipped") << QByteArray("\xef\xbb\xbf[s]") << QStringLiteral("[s]");
        // One mark is an encoding signature; a second is text and stays as U+FEFF.
        QTest::newRow("only the first mark")
            << QByteArray("\xef\xbb\xbf\xef\xbb\xbf[s]") << QStringLiteral("\ufeff[s]");
        QTest::newRow("Latin-1 byte") << QByteArray("[s]\na = \xfc") << QStringLiteral("error");
        // These bytes would encode U+D800. UTF-8 does not allow surrogates, nor the two-byte form
        // of "/" in the next row.
        QTest::newRow("encoded surrogate") << QByteArray("[s]\na = \xed\xa0\x80") << QStringLiteral("error");
        QTest::newRow("overlong") << QByteArray("[s]\na = \xc0\xaf") << QStringLiteral("error");
    }
    void decodeBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QString text;
        try {
            text = decodeIniBytes(bytes);
        } catch (const Failure& failure) {
            // Checks the kind before "error" stands in for the text, so a failure of another sort
            // does not pass as the expected one.
            QCOMPARE(failure.kind(), QStringLiteral("UnicodeDecodeError"));
            text = QStringLiteral("error");
        }
        QCOMPARE(text, expected);
    }

    // A value is stored as it is when the reader would give it back unchanged apart from outer
    // white space. Otherwise it gets an empty first line and each line is put between bars.
    void valueCodec_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        auto row = [](const char* name, const char* text, const char* stored) {
            QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(stored);
        };
        row("empty", "", "");
        row("plain path", "/music/out", "/music/out");
        row("spaces around kept in the file", "  /music/out  ", "  /music/out  ");
        row("backslashes", "C:\\Users\\me\\new folder\\", "C:\\Users\\me\\new folder\\");
        row("percent", "/music/100% %(x)s %%", "/music/100% %(x)s %%");
        row("beyond ASCII", "/müsik/日本語/🎵", "/müsik/日本語/🎵");
        row("comment characters inside a line", "/a;b/#c = d:e", "/a;b/#c = d:e");
        row("line break", "/a\nb", "/a\nb");
        row("empty line inside", "/a\n\nb", "/a\n\nb");
        row("guard-like lines not on an empty first line", "a\n|x|", "a\n|x|");
        row("leading line break trimmed", "\n/a", "/a");
        // The reader trims each line, so the space after "/a" would be lost; the closing bar keeps
        // it inside the line.
        row("space before a line break", "/a \nb", "\n|/a |\n|b|");
        row("space after a line break", "/a\n b", "\n|/a|\n| b|");
        // Bare "#b" and ";c" would be skipped as comments on continuation lines, so the leading
        // bar hides their first character.
        row("comment-like line", "/a\n#b\n;c", "\n|/a|\n|#b|\n|;c|");
        // A "<" in place of the closing bar means that the line ended in a carriage return, not a
        // line feed.
        row("carriage return", "/a\rb", "\n|/a<\n|b|");
        // The carriage return ends "/a" and gives "|/a<". The line feed then ends an empty line,
        // stored as "||", before "|b|".
        row("CR LF", "/a\r\nb", "\n|/a<\n||\n|b|");
        row("empty line at the end of an inner line", "/a\n \nb", "\n|/a|\n| |\n|b|");
    }
    void valueCodec()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        // Pins the exact stored form, since files already saved depend on it; the steps below then
        // check that it survives writing and reading.
        QCOMPARE(encodeIniValue(text), stored);

        // Through a whole file and back, as the reader sees it.
        IniDocument document;
        document.setValue(QStringLiteral("settings"), QStringLiteral("output_dir"), stored);
        const auto read =
            IniDocument::parse(document.toText(u"\n")).value(QStringLiteral("settings"), QStringLiteral("output_dir"));
        QVERIFY(read);
        // Compares with the trimmed text because outer white space is given up: "  /music/out  "
        // comes back as "/music/out".
        QCOMPARE(decodeIniValue(*read), iniTrimmed(text));
    }

    void decodeLeavesOrdinaryValues()
    {
        // Each value misses the guarded shape in some way: "|a|" has no empty first line,
        // "\n|a|\nb" has a line without bars, "\n|a<" announces another line that never comes, and
        // "\n|" is too short for two bars. Such values must pass through unchanged.
        for (const char* value : {"", "|a|", "\n", "\nplain", "\n|a|\nb", "\n|a<", "\n|", "x\n|a|"})
            QCOMPARE(decodeIniValue(QString::fromUtf8(value)), QString::fromUtf8(value));
        // The one shape that a hand-written file gives up.
        QCOMPARE(decodeIniValue(QStringLiteral("\n|a|")), QStringLiteral("a"));
    }
};

// Creates no application object, which is enough here because the tests work on strings and bytes
// and need no event loop.
QTEST_APPLESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
