// Our INI reader against Python's own configparser (default settings, no
// interpolation) over generated files: both must reject the same files with the
// same error, and read the same sections, keys and values from the rest. Python
// must also read our written files, and the values our codec stores, as we do,
// and a save must write what configparser writes.

#include "core/common/constants.h"
#include "core/common/failure.h"
#include "core/settings/inifile.h"
#include "core/settings/inivalue.h"
#include "core/settings/settingsfile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace velmo;

namespace {

// Reads each file as Python's open(path, encoding="utf-8-sig") would, with universal newlines.
const char* const PYTHON_READER = R"PY(
import base64, configparser, io, json, sys
results = []
for item in json.load(sys.stdin):
    try:
        text = io.TextIOWrapper(io.BytesIO(base64.b64decode(item)), encoding="utf-8-sig", newline=None)
        parser = configparser.RawConfigParser()
        parser.read_file(text)
        results.append({"defaults": [list(kv) for kv in parser._defaults.items()],
                        "sections": [[name, [list(kv) for kv in parser._sections[name].items()]]
                                     for name in parser.sections()]})
    except Exception as error:
        results.append({"error": type(error).__name__})
json.dump(results, sys.stdout)
)PY";

// What configparser makes of a save: the three keys as the load reads them from
// the file (through the defaults, like `get`), and the file that setting them in
// "settings" (added when missing) and writing it gives.
const char* const PYTHON_SAVER = R"PY(
import base64, configparser, io, json, sys
KEYS = ("stems", "quality", "output_dir")
results = []
for item in json.load(sys.stdin):
    try:
        text = io.TextIOWrapper(io.BytesIO(base64.b64decode(item["file"])), encoding="utf-8-sig", newline=None)
        parser = configparser.RawConfigParser()
        parser.read_file(text)
    except Exception as error:
        results.append({"error": type(error).__name__})
        continue
    loaded = [parser.get("settings", key, fallback=None) for key in KEYS]
    if not parser.has_section("settings"):
        parser.add_section("settings")
    for key, value in zip(KEYS, item["values"]):
        parser.set("settings", key, value)
    out = io.StringIO()
    parser.write(out)
    results.append({"loaded": loaded, "written": out.getvalue()})
json.dump(results, sys.stdout)
)PY";

// Turns key and value pairs into two-element arrays instead of a JSON object, since QJsonObject
// sorts its keys and would hide a difference in file order.
QJsonArray pairs(const QList<std::pair<QString, QString>>& entries)
{
    QJsonArray array;
    for (const auto& [key, value] : entries)
        array.append(QJsonArray{key, value});
    return array;
}

// The same shape as the Python side's result.
QJsonObject ours(const QByteArray& bytes)
{
    // Decoding and parsing share one try block because both throw Failure. Its kind carries the
    // Python exception name, such as DuplicateSectionError, so a rejected file compares equal only
    // when both readers give the same reason.
    try {
        const IniDocument document = IniDocument::parse(decodeIniBytes(bytes));
        QJsonArray defaults;
        QJsonArray sections;
        for (const IniSection& section : document.sections()) {
            // Python's sections() leaves the defaults out, so they move to their own field here.
            // The plain assignment relies on the parser merging repeated [DEFAULT] blocks into one
            // section.
            if (section.name == u"DEFAULT")
                defaults = pairs(section.entries);
            else
                sections.append(QJsonArray{section.name, pairs(section.entries)});
        }
        // A file with an empty defaults section and one with none both give an empty array here,
        // as they do on the Python side.
        return QJsonObject{{QStringLiteral("defaults"), defaults}, {QStringLiteral("sections"), sections}};
    } catch (const Failure& failure) {
        return QJsonObject{{QStringLiteral("error"), failure.kind()}};
    }
}

// Feeds the whole batch to one Python process as a JSON array and returns one object per item, in
// input order. Failures are described in `problem`, so callers must look at that before they use
// the results.
QList<QJsonObject> runPython(const char* script, const QJsonArray& input, QString* problem)
{
    QProcess process;
    process.start(QStringLiteral(VELMO_SYSTEM_PYTHON), {QStringLiteral("-c"), QString::fromUtf8(script)});
    // Covers an interpreter that cannot be launched at all. Errors raised inside the script show
    // up later, through the exit code.
    if (!process.waitForStarted(30000)) {
        *problem = process.errorString();
        return {};
    }
    process.write(QJsonDocument(input).toJson(QJsonDocument::Compact));
    // json.load(sys.stdin) reads up to the end of its input. Without this close Python would go on
    // waiting and the call below would run into its two-minute limit.
    process.closeWriteChannel();
    // The scripts catch errors for each item and report them as results, so a non-zero exit means
    // that the script itself broke. Its traceback on standard error then becomes the message.
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        *problem = QString::fromUtf8(process.readAllStandardError());
        return {};
    }
    QList<QJsonObject> results;
    for (const QJsonValue& result : QJsonDocument::fromJson(process.readAllStandardOutput()).array())
        results << result.toObject();
    // Results are matched to files by index, so the counts must agree. Output that is not a JSON
    // array reads as an empty one and shows up here as 0 results.
    if (results.size() != input.size())
        *problem = QStringLiteral("python gave %1 results for %2 files").arg(results.size()).arg(input.size());
    return results;
}

// Sends raw file bytes to the reader script. They travel as Base64 because a JSON string cannot
// carry a stray 0xFF byte, and the byte order mark must arrive untouched.
QList<QJsonObject> python(const QList<QByteArray>& files, QString* problem)
{
    QJsonArray input;
    for (const QByteArray& file : files)
        input.append(QString::fromLatin1(file.toBase64()));
    return runPython(PYTHON_READER, input, problem);
}

// Random INI files made of the pieces where readers of the dialect tend to differ.
class Generator {
public:
    // The seed fixes the whole sequence, so a failing file turns up again on the next run. Adding
    // or removing a random draw changes the files that follow it.
    explicit Generator(quint32 seed) : m_random(seed) {}

    // Builds up to eleven lines from line(), usually after a section header, then sometimes
    // disturbs the encoded bytes. The output is meant to be valid at times and broken at others,
    // so callers must expect both.
    QByteArray file()
    {
        QString text;
        // One file in five starts without this header. Unless line() happens to supply one before
        // the first key, such a file leads to MissingSectionHeaderError.
        if (chance(80))
            text += u'[' + pick(SECTION_NAMES) + u']' + eol();
        const int lines = bounded(1, 12);
        // Inner lines get a line ending without a draw, while the last one lacks it in about 30%
        // of files, which tests a file that stops in the middle of a line.
        for (int i = 0; i < lines; ++i)
            text += line() + (i + 1 < lines || chance(70) ? eol() : QString());
        QByteArray bytes = text.toUtf8();
        // The UTF-8 byte order mark, which Python's "utf-8-sig" skips at the start of a file. Our
        // decoder must do the same, or the first header would not be recognised.
        if (chance(5))
            bytes.prepend("\xEF\xBB\xBF");
        // 0xFF never occurs in valid UTF-8, so both sides must reject the file while decoding,
        // before any line is parsed.
        if (chance(2))
            bytes.insert(bounded(0, static_cast<int>(bytes.size())), "\xFF");
        return bytes;
    }

    // Whole sections in any order, among them the defaults section: absent, empty,
    // twice, with keys of its own and with keys that "settings" leaves to it
    // (the three the application saves and check_updates among them).
    QByteArray sectionedFile()
    {
        QStringList inSettings;
        QStringList inDefaults;
        for (const QString& key : SETTING_KEYS) {
            // Bit 1 puts the key in "settings" and bit 2 in the defaults. A draw of 2, for
            // example, leaves the key to the defaults alone, the inherited case that
            // inheritsSavedKey looks for; 3 makes "settings" override the default.
            const int where = bounded(0, 4); // neither, settings, defaults, both
            if (where & 1)
                inSettings << key;
            if (where & 2)
                inDefaults << key;
        }
        // The extra key can clash with one already listed: "STEMS" next to "stems" lowers to the
        // same name, and the file is then rejected with DuplicateOptionError.
        if (chance(30))
            inDefaults << pick(KEYS);

        QStringList blocks;
        if (chance(85))
            blocks << block(QStringLiteral("settings"), inSettings);
        // About 15% of files get no defaults section, 13% get two and 72% get one. Two are legal
        // as long as they share no key.
        const int defaults = chance(15) ? 0 : (chance(15) ? 2 : 1);
        // The first block carries the planned keys and a second one a single random key. A quarter
        // of the blocks stay empty, which supplies the cases counted by hasEmptyDefaults.
        for (int i = 0; i < defaults; ++i)
            blocks << block(QStringLiteral("DEFAULT"),
                            chance(25) ? QStringList{} : (i == 0 ? inDefaults : QStringList{pick(KEYS)}));
        const int others = bounded(0, 3);
        // Each index is used once, so these blocks do not repeat a section name among themselves
        // and cause no DuplicateSectionError.
        for (int i = 0; i < others; ++i)
            blocks << block(OTHER_SECTIONS[i], chance(50) ? QStringList{pick(KEYS)} : QStringList{});
        // A Fisher-Yates shuffle from the end. The upper bound of bounded() is exclusive, so i + 1
        // lets a block stay in its place. Blocks can move freely because block() ends each one
        // with a line break.
        for (qsizetype i = blocks.size() - 1; i > 0; --i)
            blocks.swapItemsAt(i, bounded(0, static_cast<int>(i + 1)));
        return blocks.join(QString()).toUtf8();
    }

    // A value of one to four pieces with line breaks of different kinds between or after them.
    // Unlike value1() it can span several lines, so it is meant for the value codec and not for
    // building single lines of a file.
    QString value()
    {
        QString text;
        const int parts = bounded(1, 5);
        for (int i = 0; i < parts; ++i)
            text += pick(VALUE_PIECES) + (chance(40) ? pick(BREAKS) : pick(SPACES));
        return text;
    }

private:
    // Draws one line without its ending: roughly 12% headers, 43% key lines, 8% comments, 9% blank
    // lines, 20% continuations and 8% malformed lines. What a line finally means depends on its
    // neighbours, since an indented one may continue the value above.
    QString line()
    {
        const int kind = bounded(0, 100);
        // White space before a header or a key matters: when it is deeper than the indent of the
        // key above, the line joins that key's value and starts nothing new.
        const QString indent = chance(25) ? pick(SPACES) : QString();
        if (kind < 12)
            return indent + u'[' + pick(SECTION_NAMES) + u']' + (chance(20) ? pick(VALUE_PIECES) : QString());
        if (kind < 55)
            return indent + pick(KEYS) + pick(SPACES) + pick(DELIMITERS) + pick(SPACES) + value1() + pick(SPACES);
        if (kind < 63)
            return indent + pick(SPACES) + (chance(50) ? u'#' : u';') + value1();
        if (kind < 72)
            return pick(SPACES);
        // Indented text continues the value of an open key. Right after a header there is no open
        // key, so the same text must stand as a key line or be rejected.
        if (kind < 92)
            return pick(INDENTS) + value1() + pick(SPACES);
        return indent + pick(ODD_LINES);
    }

    // Writes one section with the given keys, each with a random value. An empty name in `keys`
    // gives a line that starts with its delimiter, which makes the file invalid.
    QString block(const QString& name, const QStringList& keys)
    {
        QString text = u'[' + name + u']' + eol();
        for (const QString& key : keys) {
            // Such a comment can land between a key and the next one, where the reader must skip
            // it without adding a line to the earlier value.
            if (chance(10))
                text += (chance(50) ? QStringLiteral("# ") : QStringLiteral("; ")) + value1() + eol();
            // Keys are compared in lower case, so "QUALITY" in the file must be found as "quality"
            // by both readers.
            const QString spelled = chance(20) ? key.toUpper() : key;
            text += spelled + pick(SPACES) + pick(DELIMITERS) + pick(SPACES) +
                    (chance(70) ? pick(SETTING_VALUES) : value1()) + eol();
            // A deeper line after the entry makes its value multi-line, unless the text starts
            // with "#" or ";" and is skipped as a comment.
            if (chance(10))
                text += pick(INDENTS) + value1() + eol();
        }
        if (chance(30))
            text += eol();
        return text;
    }

    // One or two pieces with optional white space between them. None of these contains "\n" or
    // "\r", so the result stays on one line.
    QString value1() { return pick(VALUE_PIECES) + (chance(30) ? pick(SPACES) + pick(VALUE_PIECES) : QString()); }
    // Drawn anew for each line, so one file can mix "\n", "\r\n" and "\r" as universal newlines
    // allow.
    QString eol() { return chance(80) ? QStringLiteral("\n") : pick(BREAKS); }

    // The draw runs from 0 to 99, so 0 would never succeed and 100 would always do so.
    bool chance(int percent) { return bounded(0, 100) < percent; }
    // `low` is included and `high` is not: bounded(1, 5) gives 1 to 4.
    int bounded(int low, int high) { return static_cast<int>(m_random.bounded(low, high)); }
    // The list must not be empty, since the index 0 would then lie outside it. A text listed more
    // than once is drawn more often.
    QString pick(const QStringList& list) { return list[bounded(0, static_cast<int>(list.size()))]; }

    QRandomGenerator m_random;

    // "s" stands twice to make duplicate sections more likely, while " s " is a different section
    // because names are not trimmed. "DEFAULT" is special in exactly this spelling; "default" is
    // an ordinary section.
    const QStringList SECTION_NAMES{
        QStringLiteral("settings"), QStringLiteral("Settings"), QStringLiteral("DEFAULT"), QStringLiteral("default"),
        QStringLiteral("s"),        QStringLiteral(" s "),      QStringLiteral("a]b"),     QStringLiteral("x[y"),
        QStringLiteral("Straße"),   QStringLiteral("🎵"),        QStringLiteral("s"),       QStringLiteral("t"),
    };
    // Several of these test lower-casing beyond ASCII: "ΑΣ" ends in a final sigma and becomes
    // "ας", and "İ" becomes an "i" with a combining dot. "a" and "A" collide on purpose, and the
    // empty key produces lines without a name.
    const QStringList KEYS{
        QStringLiteral("stems"),
        QStringLiteral("STEMS"),
        QStringLiteral("Quality"),
        QStringLiteral("output_dir"),
        QStringLiteral("check_updates"),
        QStringLiteral("a"),
        QStringLiteral("A"),
        QStringLiteral("b"),
        QStringLiteral("x y"),
        QStringLiteral("ключ"),
        QStringLiteral("КЛЮЧ"),
        QStringLiteral("Straße"),
        QStringLiteral("ΑΣ"),
        QStringLiteral("İx"),
        QStringLiteral("ǅ"),
        QStringLiteral("Ωmega"),
        QStringLiteral("%k"),
        QStringLiteral("[k"),
        QStringLiteral("k]"),
        QString(),
    };
    const QStringList SETTING_KEYS{QStringLiteral("stems"), QStringLiteral("quality"), QStringLiteral("output_dir"),
                                   QStringLiteral("check_updates")};
    const QStringList SETTING_VALUES{
        QString(),
        QStringLiteral("vocals"),
        QStringLiteral("drums,bass,other"),
        QStringLiteral("High (2.5x)"),
        QStringLiteral("Ultra (5x)"),
        QStringLiteral("/music/out"),
        QStringLiteral("no"),
    };
    const QStringList OTHER_SECTIONS{QStringLiteral("other"), QStringLiteral("Settings"), QStringLiteral("default")};
    // The first delimiter splits the line and the rest belongs to the value: "a=:v" gives the key
    // "a" with the value ":v".
    const QStringList DELIMITERS{
        QStringLiteral("="), QStringLiteral(":"), QStringLiteral("=="), QStringLiteral("=:"), QStringLiteral(":="),
    };
    const QStringList SPACES{
        QString(),
        QString(),
        QString(),
        QStringLiteral(" "),
        QStringLiteral("  "),
        QStringLiteral("\t"),
        QStringLiteral("\u00a0"),
        QStringLiteral("\u3000"),
        QStringLiteral("\u2003"),
        QStringLiteral("\x1c"),
        QStringLiteral("\x1f"),
        QStringLiteral("\x0b"),
        QStringLiteral("\x0c"),
        QStringLiteral("\u0085"),
        QStringLiteral("\u2028"),
    };
    const QStringList INDENTS{QStringLiteral(" "), QStringLiteral("  "), QStringLiteral("\t"), QStringLiteral("    "),
                              QStringLiteral("\u3000")};
    const QStringList BREAKS{QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r")};
    // "; x" and "# x" are kept after a delimiter but are comments on a continuation line. "%(a)s"
    // must stay literal because there is no interpolation, and "|p|" and "<" resemble the marks
    // that the value codec adds.
    const QStringList VALUE_PIECES{
        QString(),
        QStringLiteral("v"),
        QStringLiteral("1"),
        QStringLiteral("no"),
        QStringLiteral("vocals,bass"),
        QStringLiteral("High (2.5x)"),
        QStringLiteral("%"),
        QStringLiteral("%(a)s"),
        QStringLiteral("a = b"),
        QStringLiteral("a:b"),
        QStringLiteral("; x"),
        QStringLiteral("# x"),
        QStringLiteral("C:\\x\\n"),
        QStringLiteral("ü"),
        QStringLiteral("🎵"),
        QStringLiteral("[x]"),
        QStringLiteral("|p|"),
        QStringLiteral("<"),
        QStringLiteral("\""),
    };
    // Inside a section, "just words", "[]" and "=v" are parsing errors, while "[ ]" is a valid
    // header whose name is a single space.
    const QStringList ODD_LINES{
        QStringLiteral("just words"), QStringLiteral("["),   QStringLiteral("[]"),  QStringLiteral("]x"),
        QStringLiteral("=v"),         QStringLiteral(": v"), QStringLiteral("[]]"), QStringLiteral("[ ]"),
    };
};

const QString DEFAULTS = QStringLiteral("DEFAULT");
const QString SETTINGS = QStringLiteral("settings");

// Gives an empty list for a missing section as well as for one without keys. The keys of a parsed
// document are already in lower case, so callers compare with lower-case names.
QStringList keysOf(const IniDocument& document, const QString& name)
{
    QStringList keys;
    for (const IniSection& section : document.sections()) {
        if (section.name != name)
            continue;
        for (const auto& entry : section.entries)
            keys << entry.first;
    }
    return keys;
}

// "settings" has one of the keys that the application saves only through the defaults section.
bool inheritsSavedKey(const IniDocument& document)
{
    // The defaults are consulted only through a section that exists, so without "settings" nothing
    // is inherited.
    if (!document.hasSection(SETTINGS))
        return false;
    const QStringList own = keysOf(document, SETTINGS);
    const QStringList shared = keysOf(document, DEFAULTS);
    // With "stems" in the defaults and only "quality" in "settings" this returns true. A "stems"
    // in both places does not count, as the section's own value wins.
    for (const char* key : {"stems", "quality", "output_dir"}) {
        if (shared.contains(QLatin1StringView(key)) && !own.contains(QLatin1StringView(key)))
            return true;
    }
    return false;
}

// True for a [DEFAULT] header without keys, false when the header is absent. The two read alike
// but are worth telling apart for a save, since configparser writes no [DEFAULT] block when there
// are no defaults.
bool hasEmptyDefaults(const IniDocument& document)
{
    for (const IniSection& section : document.sections()) {
        if (section.name == DEFAULTS)
            return section.entries.isEmpty();
    }
    return false;
}

// Percent-encodes bytes that would be hard to see in a failure message: a line break prints as %0A
// and a no-break space as %C2%A0, which keeps a whole file on one line.
QString shown(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toPercentEncoding(" =:[]#;,()%"));
}

} // namespace

class TestConfigparserDiff : public QObject {
    Q_OBJECT
private:
    // Compares our reading of every file with Python's; reports the first few differences.
    void compareAll(const QList<QByteArray>& files)
    {
        QString problem;
        const QList<QJsonObject> theirs = python(files, &problem);
        // QVERIFY2 leaves only this helper when it fails, not the test that called it, so the
        // callers make compareAll their last step.
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QStringList differences;
        for (qsizetype i = 0; i < files.size() && differences.size() < 40; ++i) {
            const QJsonObject mine = ours(files[i]);
            // The objects hold arrays, so the order of sections and keys must agree as well as
            // their contents. For rejected files the error name is compared, not the message.
            if (mine != theirs[i])
                differences << QStringLiteral("file %1\n  ours:   %2\n  python: %3")
                                   .arg(shown(files[i]),
                                        QString::fromUtf8(QJsonDocument(mine).toJson(QJsonDocument::Compact)),
                                        QString::fromUtf8(QJsonDocument(theirs[i]).toJson(QJsonDocument::Compact)));
        }
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(u'\n')));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Skipping in initTestCase skips the whole class, so the tests below may take the
        // interpreter for granted.
        if (!QFileInfo(QStringLiteral(VELMO_SYSTEM_PYTHON)).isExecutable())
            QSKIP("Debian's python3 is not installed");
    }

    void generatedFiles()
    {
        Generator generator(20240611);
        QList<QByteArray> files;
        int rejected = 0;
        for (int i = 0; i < 3000; ++i) {
            files << generator.file();
            // contains() gives a bool, which adds 1 for a rejected file.
            rejected += ours(files.last()).contains(QStringLiteral("error"));
        }
        // The generator must give both kinds plenty of cases, or the comparison proves little.
        QVERIFY2(rejected > 300 && rejected < 2700, qPrintable(QString::number(rejected)));
        compareAll(files);
    }

    // Files whose sections, the defaults section among them, stand in any order.
    void generatedFilesWithDefaults()
    {
        Generator generator(1912);
        QList<QByteArray> files;
        int rejected = 0;
        int inherited = 0;
        int emptyDefaults = 0;
        for (int i = 0; i < 2000; ++i) {
            files << generator.sectionedFile();
            try {
                // Parses directly instead of calling ours(), because the two counters need the
                // document and ours() returns JSON.
                const IniDocument document = IniDocument::parse(decodeIniBytes(files.last()));
                inherited += inheritsSavedKey(document);
                emptyDefaults += hasEmptyDefaults(document);
            } catch (const Failure&) {
                ++rejected;
            }
        }
        // Enough of each case that the comparison proves something about it.
        QVERIFY2(rejected > 100 && rejected < 1000, qPrintable(QString::number(rejected)));
        QVERIFY2(inherited > 300, qPrintable(QString::number(inherited)));
        QVERIFY2(emptyDefaults > 100, qPrintable(QString::number(emptyDefaults)));
        compareAll(files);
    }

    // Loading and saving every readable generated file, with and without defaults
    // sections, against configparser: the three values the load reads (inherited
    // ones included) and the whole file the save writes.
    void savedFiles()
    {
        // `plain` supplies both files and output folders, so its draws interleave. The stems come
        // from a generator of their own, which keeps their choice from shifting the files.
        Generator plain(5150);
        Generator sectioned(6502);
        QRandomGenerator choices(8080);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("qz_velmo.ini"));
        struct Case {
            QByteArray file;
            QStringList stems;
            QString quality;
            QString outputDir;
        };
        QList<Case> cases;
        QJsonArray input;
        while (cases.size() < 2000) {
            const QByteArray file = cases.size() % 2 ? plain.file() : sectioned.sectionedFile();
            // Saving is compared for readable files only. A rejected file leaves cases.size() as
            // it is, so the same generator tries again and each of the two ends up with 1000
            // cases.
            if (ours(file).contains(QStringLiteral("error")))
                continue;
            // Without carriage returns: we write one as a line continuation on purpose, where
            // configparser writes it bare and every reader then takes it for the end of the line.
            const QString outputDir = plain.value().remove(u'\r');
            Case c{file, {}, QUALITY_PRESETS[static_cast<size_t>(cases.size() % 3)].label, outputDir};
            // Each stem is in with even odds and STEMS order is kept, so the empty selection comes
            // up too.
            for (const QString& stem : STEMS) {
                if (choices.bounded(2))
                    c.stems << stem;
            }
            cases << c;
            input.append(QJsonObject{
                {QStringLiteral("file"), QString::fromLatin1(file.toBase64())},
                {QStringLiteral("values"), QJsonArray{encodeIniValue(c.stems.join(u',')), encodeIniValue(c.quality),
                                                      encodeIniValue(c.outputDir)}},
            });
        }
        QString problem;
        const QList<QJsonObject> theirs = runPython(PYTHON_SAVER, input, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        QStringList differences;
        for (qsizetype i = 0; i < cases.size() && differences.size() < 20; ++i) {
            const Case& c = cases[i];
            const IniDocument document = IniDocument::parse(decodeIniBytes(c.file));
            QJsonArray loaded;
            for (const char* key : {"stems", "quality", "output_dir"}) {
                const auto value = document.value(QStringLiteral("settings"), QString::fromLatin1(key));
                // A missing key becomes JSON null, like the None that Python's fallback gives, and
                // so stays distinct from a key with an empty value.
                loaded.append(value ? QJsonValue(*value) : QJsonValue());
            }
            QFile::remove(path);
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(c.file) == c.file.size());
            // Closing flushes the buffered bytes to the file before saveSelections works on the
            // same path.
            out.close();
            QVERIFY(saveSelections(path, c.stems, c.quality, c.outputDir));
            QFile in(path);
            // Opened without text mode, so line endings are compared as they stand and must be the
            // "\n" that configparser writes.
            QVERIFY(in.open(QIODevice::ReadOnly));
            const QJsonObject mine{{QStringLiteral("loaded"), loaded},
                                   {QStringLiteral("written"), QString::fromUtf8(in.readAll())}};
            if (mine != theirs[i])
                differences << QStringLiteral("file %1\n  ours:   %2\n  python: %3")
                                   .arg(shown(c.file),
                                        QString::fromUtf8(QJsonDocument(mine).toJson(QJsonDocument::Compact)),
                                        QString::fromUtf8(QJsonDocument(theirs[i]).toJson(QJsonDocument::Compact)));
        }
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(u'\n')));
    }

    // Python reads our rewrite of every file, broken ones included, as we read the file.
    void writtenFiles()
    {
        Generator generator(77);
        QList<QByteArray> written;
        for (int i = 0; i < 1500; ++i) {
            const QByteArray bytes = generator.file();
            QString text;
            try {
                // Recovery works on text, so a file that is not valid UTF-8 has nothing to rewrite
                // and is left out.
                text = decodeIniBytes(bytes);
            } catch (const Failure&) {
                continue;
            }
            const IniDocument document = IniDocument::recover(text);
            written << document.toText(u"\n").toUtf8();
            // However broken the source was, its rewrite must pass the strict reading. Checking
            // this first matters because compareAll would accept a file that both readers reject.
            QVERIFY2(!ours(written.last()).contains(QStringLiteral("error")), written.last().constData());
        }
        compareAll(written);
    }

    // Values the codec stores are read by Python as by us, and decode to the text.
    void storedValues()
    {
        Generator generator(4242);
        QList<QByteArray> files;
        QStringList texts;
        for (int i = 0; i < 1500; ++i) {
            const QString text = generator.value();
            // Starts from an empty document, so setValue also has to create the section.
            IniDocument document;
            document.setValue(QStringLiteral("settings"), QStringLiteral("output_dir"), encodeIniValue(text));
            files << document.toText(u"\n").toUtf8();
            texts << text;
            const auto read = IniDocument::parse(document.toText(u"\n"))
                                  .value(QStringLiteral("settings"), QStringLiteral("output_dir"));
            QVERIFY(read);
            // White space around the whole value does not survive the file, so the expected text
            // is trimmed. White space inside it, also next to line breaks, has to come back
            // intact.
            QCOMPARE(decodeIniValue(*read), iniTrimmed(text));
        }
        compareAll(files);
    }
};

// Creates a QCoreApplication for QProcess without needing a display.
QTEST_GUILESS_MAIN(TestConfigparserDiff)
#include "tst_configparser_diff.moc"
