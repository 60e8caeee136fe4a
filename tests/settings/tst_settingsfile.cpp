// The settings file as the application uses it: what a save writes and keeps,
// what a load finds, and the update-check switch.

#include "core/common/failure.h"
#include "core/model/knownmodels.h"
#include "core/settings/settingsfile.h"
#include "core/settings/startsettings.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmo;
using velmo::test::readFile;
using velmo::test::writeFile;

namespace {

// Exercises the settings functions directly, without a window. Each check begins in a directory
// that init() has emptied, writes a file at path() if it needs one, then saves or reads and
// compares the result. Saves are mostly compared byte for byte, so key order, blank lines and
// foreign sections count as much as the values. Reads go through loaded(), which turns values,
// missing keys and failures into one line of text that a data table can hold.
const QString HIGH = QStringLiteral("High (2.5x)");

// Keeps a missing key apart from an empty value: the first shows as absent, the second as a pair
// of quotes with nothing between them.
QString show(const std::optional<QString>& value)
{
    return value ? u'"' + *value + u'"' : QStringLiteral("absent");
}

// The stored selections in one line, or "none" / "error: <kind>".
QString loaded(const QString& path)
{
    // A read has three outcomes: a file without the section gives an empty optional, a file with
    // it gives three values that may each be absent, and a file that cannot be read throws a
    // Failure.
    try {
        const auto stored = readStoredSelections(path);
        if (!stored)
            return QStringLiteral("none");
        // Passing the three texts in one arg() call replaces the placeholders in a single pass, so
        // a stored value that itself contains "%2" is not filled in by mistake.
        return QStringLiteral("stems=%1 quality=%2 output_dir=%3")
            .arg(show(stored->stems), show(stored->quality), show(stored->outputDir));
    } catch (const Failure& failure) {
        return QStringLiteral("error: ") + failure.kind();
    }
}

} // namespace

// QtTest runs a function that has a partner ending in _data once for each row of that partner's
// table, with init() before each row. The rows therefore share this object but not their files.
class TestSettingsFile : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(SETTINGS_FILE_NAME); }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QDir dir(m_dir.path());
        // Hidden entries are included so that a leftover temporary file cannot reach the next
        // check. Folders need removeRecursively(), because QFile::remove() does not take them;
        // settingsPathIsFolder() leaves one under the very name the others write to.
        for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            QVERIFY(entry.isDir() ? QDir(entry.filePath()).removeRecursively() : QFile::remove(entry.filePath()));
    }

    void saveFromNothing()
    {
        // No further choices are passed, so just the three basic keys appear. The empty folder
        // still gets its key, and a blank line closes the section.
        QVERIFY(saveSelections(path(), {QStringLiteral("vocals"), QStringLiteral("bass")}, HIGH, QString()));
        QCOMPARE(readFile(path()),
                 QByteArray("[settings]\nstems = vocals,bass\nquality = High (2.5x)\noutput_dir = \n\n"));
    }

    void saveWithoutStems()
    {
        // The save writes the blanks around the folder as they are: two from the value follow the
        // one after the equals sign. It is the read below that trims them.
        QVERIFY(saveSelections(path(), {}, HIGH, QStringLiteral("  /music/out  ")));
        QCOMPARE(readFile(path()),
                 QByteArray("[settings]\nstems = \nquality = High (2.5x)\noutput_dir =   /music/out  \n\n"));
        // Saving no stems stores an empty value, which reads back as empty and not as absent.
        QCOMPARE(loaded(path()), QStringLiteral("stems=\"\" quality=\"High (2.5x)\" output_dir=\"/music/out\""));
        // The namespace has to be spelled out, since the test function of the same name hides the
        // free function inside this class. A null string counts as no stems.
        QCOMPARE(velmo::stemsFromSetting(QString()), QStringList());
    }

    void load_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");
        // Without its section the file yields nothing at all, which differs from a section that is
        // there but lacks the keys.
        QTest::newRow("no section settings") << QByteArray("[other]\nstems = drums\n") << QStringLiteral("none");
        // Section names are matched by case, so this one is foreign; key names are not, as the row
        // with STEMS shows.
        QTest::newRow("section in another case") << QByteArray("[Settings]\nstems = drums\n") << QStringLiteral("none");
        QTest::newRow("empty section") << QByteArray("[settings]\n")
                                       << QStringLiteral("stems=absent quality=absent output_dir=absent");
        QTest::newRow("key in another case") << QByteArray("[settings]\nSTEMS = drums\n")
                                             << QStringLiteral("stems=\"drums\" quality=absent output_dir=absent");
        QTest::newRow("output folder trimmed")
            << QByteArray("[settings]\noutput_dir =   /music/out  \n")
            << QStringLiteral("stems=absent quality=absent output_dir=\"/music/out\"");
        // A missing key does not spoil the others, and reading does not judge the values:
        // "Extreme" comes back just as it stands.
        QTest::newRow("a subset, in any order") << QByteArray("[settings]\noutput_dir = /o\nquality = Extreme\n")
                                                << QStringLiteral("stems=absent quality=\"Extreme\" output_dir=\"/o\"");
        // Keys under [DEFAULT] are inherited by the settings section, which has to exist for that
        // even if it is empty.
        QTest::newRow("defaults section seen")
            << QByteArray("[DEFAULT]\nquality = Ultra (5x)\n[settings]\n")
            << QStringLiteral("stems=absent quality=\"Ultra (5x)\" output_dir=absent");
        QTest::newRow("all three only in the defaults section")
            << QByteArray("[DEFAULT]\nstems = drums,bass\nquality = Ultra (5x)\noutput_dir = /d\n[settings]\n")
            << QStringLiteral("stems=\"drums,bass\" quality=\"Ultra (5x)\" output_dir=\"/d\"");
        QTest::newRow("the section's own key wins, wherever the defaults stand")
            << QByteArray("[settings]\nstems = bass\n[DEFAULT]\nstems = drums\noutput_dir = /d\n")
            << QStringLiteral("stems=\"bass\" quality=absent output_dir=\"/d\"");
        // The first line of the value is empty and the next ones stand between bars. Taking the
        // bars off and joining the lines gives "/a ", a line break and "#b", so the inner blank
        // and the comment mark survive.
        QTest::newRow("guarded value") << QByteArray("[settings]\noutput_dir = \n\t|/a |\n\t|#b|\n")
                                       << QStringLiteral("stems=absent quality=absent output_dir=\"/a \n#b\"");
        // A key before any section header fails the whole read, although a proper section follows
        // it.
        QTest::newRow("unparseable") << QByteArray("stems = drums\n[settings]\n")
                                     << QStringLiteral("error: MissingSectionHeaderError");
        // The single byte fc is not valid UTF-8, and the read reports that instead of replacing
        // it.
        QTest::newRow("not UTF-8") << QByteArray("[settings]\noutput_dir = /m\xfcsik\n")
                                   << QStringLiteral("error: UnicodeDecodeError");
    }
    void load()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        QVERIFY(writeFile(path(), file));
        QCOMPARE(loaded(path()), expected);
    }

    // A missing file is an error here, not "none"; readStartSettings() copes with the same
    // situation by giving its defaults.
    void loadMissingFile() { QCOMPARE(loaded(path()), QStringLiteral("error: FileNotFoundError")); }

    void stemsFromSetting_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("stems");
        // Names must match by case, so "Vocals" is dropped, while the blanks around "bass" do no
        // harm.
        QTest::newRow("exact names only") << QStringLiteral("Vocals, bass ,foo") << QStringList{QStringLiteral("bass")};
        // The result follows the fixed order of the stems and not the order in the text: other,
        // drums, vocals comes out as vocals, drums, other.
        QTest::newRow("STEMS order") << QStringLiteral("other,drums,vocals")
                                     << QStringList{QStringLiteral("vocals"), QStringLiteral("drums"),
                                                    QStringLiteral("other")};
        QTest::newRow("empty items") << QStringLiteral(",, ,") << QStringList{};
        // White space here goes beyond ASCII: the tab and the wide ideographic space are both
        // stripped.
        QTest::newRow("white space around items")
            << QStringLiteral("\tdrums\u3000, other ") << QStringList{QStringLiteral("drums"), QStringLiteral("other")};
        // A stem named twice is selected once.
        QTest::newRow("repeated") << QStringLiteral("bass,bass") << QStringList{QStringLiteral("bass")};
    }
    void stemsFromSetting()
    {
        QFETCH(QString, value);
        QFETCH(QStringList, stems);
        QCOMPARE(velmo::stemsFromSetting(value), stems);
    }

    // The stems a saved value selects with each model: its own, in its order; those
    // of other models alone give the default selection; no stem name selects none.
    void savedStemsFor_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QStringList>("stems");
        const QString vocals = QStringLiteral("vocals");
        const QString guitar = QStringLiteral("guitar");
        const QString piano = QStringLiteral("piano");
        // This model has no guitar, so that name is dropped and vocals, which it does have,
        // remains.
        QTest::newRow("guitar dropped") << QStringLiteral("vocals,guitar") << QStringLiteral("htdemucs_ft")
                                        << QStringList{vocals};
        QTest::newRow("guitar kept") << QStringLiteral("vocals,guitar") << QStringLiteral("htdemucs_6s")
                                     << QStringList{vocals, guitar};
        QTest::newRow("the model's order") << QStringLiteral("piano,bass,guitar") << QStringLiteral("htdemucs_6s")
                                           << QStringList{QStringLiteral("bass"), guitar, piano};
        // Both names are real stems, but of another model. Nothing would be left for this one, so
        // it falls back to its default, vocals, instead of an empty selection.
        QTest::newRow("only another model's: the default")
            << QStringLiteral("guitar, piano") << QStringLiteral("htdemucs") << QStringList{vocals};
        QTest::newRow("the rest kept") << QStringLiteral("bass,piano") << QStringLiteral("htdemucs_ft")
                                       << QStringList{QStringLiteral("bass")};
        // "foo" is unknown and "Guitar" fails on its capital, so the value names no stem of any
        // model. That counts as selecting none and does not bring the default back.
        QTest::newRow("no stem names: none")
            << QStringLiteral("foo, Guitar") << QStringLiteral("htdemucs_ft") << QStringList{};
        QTest::newRow("empty: none") << QString() << QStringLiteral("htdemucs_6s") << QStringList{};
    }
    void savedStemsFor()
    {
        QFETCH(QString, value);
        QFETCH(QString, model);
        QFETCH(QStringList, stems);
        // The result of modelNamed() is dereferenced unchecked, so each row has to name a model
        // that is known.
        QCOMPARE(velmo::savedStemsFor(value, *modelNamed(model)), stems);
    }

    void storedModel_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("model"); // empty: none
        QTest::newRow("each known one") << QStringLiteral("htdemucs_6s") << QStringLiteral("htdemucs_6s");
        // Model names are compared without regard to case and after trimming, unlike stem names,
        // and the result carries the proper spelling.
        QTest::newRow("any case, blanks around") << QStringLiteral("  HTDemucs ") << QStringLiteral("htdemucs");
        QTest::newRow("unknown") << QStringLiteral("htdemucs_9s") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void storedModel()
    {
        QFETCH(QString, value);
        QFETCH(QString, model);
        const std::optional<ModelDescription> known = velmo::storedModel(value);
        // No model is mapped to an empty string, the form in which the table states it.
        QCOMPARE(known ? known->name : QString(), model);
    }

    // The keys after the designed three, in their order: written once they are not
    // the default (a file made with the defaults is the designed one), and kept, in
    // their place, with whatever value, once the file has them.
    void storedChoices_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("choices"); // format, rate, model, complement; empty: the default
        QTest::addColumn<QByteArray>("saved");
        // The closing blank line is left out on purpose: rows append their extra keys first and
        // the blank line after them.
        const QByteArray designed = "[settings]\nstems = vocals\nquality = High (2.5x)\noutput_dir = \n";
        QTest::newRow("defaults: the designed file") << QByteArray() << QStringList{{}, {}, {}, {}} << designed + "\n";
        QTest::newRow("a model") << QByteArray() << QStringList{{}, {}, QStringLiteral("htdemucs_6s"), {}}
                                 << designed + "model = htdemucs_6s\n\n";
        QTest::newRow("a complement") << QByteArray() << QStringList{{}, {}, {}, QStringLiteral("minus")}
                                      << designed + "complement = minus\n\n";
        QTest::newRow("all four, in order")
            << QByteArray()
            << QStringList{QStringLiteral("flac-24"), QStringLiteral("source"), QStringLiteral("htdemucs"),
                           QStringLiteral("minus")}
            << designed + "format = flac-24\nrate = source\nmodel = htdemucs\ncomplement = minus\n\n";
        // Both keys are in the file already, so going back to the default rewrites them as
        // htdemucs_ft and sum instead of removing them. They stay ahead of stems, which the save
        // has to add.
        QTest::newRow("kept at the default once present")
            << QByteArray("[settings]\nmodel = htdemucs\ncomplement = minus\n") << QStringList{{}, {}, {}, {}}
            << QByteArray("[settings]\nmodel = htdemucs_ft\ncomplement = sum\nstems = vocals\n"
                          "quality = High (2.5x)\noutput_dir = \n\n");
        // The key keeps its first place but is rewritten in lower case, and "plus" gives way to
        // sum. The new model goes to the end; format and rate are at their defaults and not in the
        // file, so they stay out.
        QTest::newRow("an unknown one replaced in its place")
            << QByteArray("[settings]\nComplement = plus\ncheck_updates = no\n")
            << QStringList{{}, {}, QStringLiteral("htdemucs_6s"), {}}
            << QByteArray("[settings]\ncomplement = sum\ncheck_updates = no\nstems = vocals\n"
                          "quality = High (2.5x)\noutput_dir = \nmodel = htdemucs_6s\n\n");
    }
    void storedChoices()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, choices);
        QFETCH(QByteArray, saved);
        // An empty entry in the table stands for no file at all, so those rows save into an empty
        // directory.
        if (!file.isEmpty())
            QVERIFY(writeFile(path(), file));
        // The order has to match the column in the table: format, rate, model, complement. The
        // index passed to choice() picks from both lists.
        const QStringList defaults{QStringLiteral("wav-f32"), QStringLiteral("44100"), QStringLiteral("htdemucs_ft"),
                                   QStringLiteral("sum")};
        // Pairs each value with a flag that says whether it is the default. An empty model entry
        // becomes htdemucs_ft with true, while htdemucs_6s is passed with false and is therefore
        // written even to a new file.
        const auto choice = [&](int i) {
            return StoredChoice{choices.at(i).isEmpty() ? defaults.at(i) : choices.at(i), choices.at(i).isEmpty()};
        };
        QVERIFY(saveSelections(path(), {QStringLiteral("vocals")}, HIGH, QString(),
                               {choice(0), choice(1), choice(2), choice(3)}));
        QCOMPARE(readFile(path()), saved);
        const auto stored = readStoredSelections(path());
        QVERIFY(stored);
        // Reading back must find the key exactly when the expected bytes contain it; a default
        // that was left out has to read as absent and not as its value.
        QCOMPARE(stored->model.has_value(), saved.contains("model = "));
        QCOMPARE(stored->complement.has_value(), saved.contains("complement = "));
    }

    // Any folder text comes back as it was saved, white space around it aside.
    void outputFolderRoundTrip_data()
    {
        QTest::addColumn<QString>("folder");
        // Percent signs are plain text here: "%(home)s" must not be expanded and "%%" must not
        // shrink to one sign.
        QTest::newRow("percent") << QStringLiteral("/music/100%/%(home)s/%%");
        QTest::newRow("beyond ASCII") << QStringLiteral("/müsik/日本語/🎵/Ωμέγα");
        QTest::newRow("Windows path") << QStringLiteral("C:\\Users\\me\\new folder\\");
        QTest::newRow("line breaks") << QStringLiteral("/a\nb\n\nc");
        // Blanks at line ends and comment marks at line starts would be lost in ordinary continued
        // lines, so this row depends on the bars around each line.
        QTest::newRow("line breaks with blanks and comment marks") << QStringLiteral("/a \n b\n#c\n;d\n");
        // A carriage return must come back as itself, alone or before a line feed, and not be
        // turned into a plain line break.
        QTest::newRow("carriage returns") << QStringLiteral("/a\rb\r\nc");
        // The text already looks like the guarded form. Its own bars have to survive, so the
        // result is the two barred lines without the leading line break.
        QTest::newRow("looks guarded") << QStringLiteral("\n|a|\n|b|");
        QTest::newRow("spaces around") << QStringLiteral("  /music/out \t");
        QTest::newRow("equals and colons") << QStringLiteral("/a=b:c [d]");
    }
    void outputFolderRoundTrip()
    {
        QFETCH(QString, folder);
        QVERIFY(saveSelections(path(), {QStringLiteral("drums")}, HIGH, folder));
        const auto stored = readStoredSelections(path());
        QVERIFY(stored && stored->outputDir);
        // Trimming the expected text allows for the read, which strips the outer white space: two
        // blanks, "/music/out", a blank and a tab come back as "/music/out".
        QCOMPARE(*stored->outputDir, folder.trimmed());
        // A second save of what came back changes nothing.
        const QByteArray first = readFile(path());
        QVERIFY(saveSelections(path(), {QStringLiteral("drums")}, HIGH, *stored->outputDir));
        const auto again = readStoredSelections(path());
        QVERIFY(again && again->outputDir);
        QCOMPARE(*again->outputDir, folder.trimmed());
    }

    void twoSavesAreIdentical()
    {
        // The start file has a comment, a foreign section with a continued value and a key in
        // mixed case, so the first save has something to tidy.
        QVERIFY(writeFile(path(), "# mine\n[a]\nx = 1\n  two\n[settings]\nCheck_Updates = no\n"));
        const QStringList stems{QStringLiteral("vocals"), QStringLiteral("other")};
        QVERIFY(saveSelections(path(), stems, QStringLiteral("Ultra (5x)"), QStringLiteral("/o\n#x")));
        const QByteArray first = readFile(path());
        QVERIFY(saveSelections(path(), stems, QStringLiteral("Ultra (5x)"), QStringLiteral("/o\n#x")));
        // Only the second save is held to the bytes, since the first may reformat what was there.
        // What a save writes must be a form that the next save leaves alone.
        QCOMPARE(readFile(path()), first);
    }

    void otherContentSurvives()
    {
        QVERIFY(writeFile(path(), "# a comment\n"
                                  "[DEFAULT]\n"
                                  "shared = yes\n"
                                  "[settings]\n"
                                  "Quality : Normal (1x)\n"
                                  "check_updates = no\n"
                                  "mine = 50% : kept\n"
                                  "[Other]\n"
                                  "notes = line one\n"
                                  "\tline two\n"));
        // Saving three times shows that nothing piles up, such as blank lines, repeated keys or a
        // second section.
        for (int i = 0; i < 3; ++i)
            QVERIFY(saveSelections(path(), {QStringLiteral("bass")}, QStringLiteral("Ultra (5x)"), QString()));
        // Only the comment is lost. Quality keeps its place with the new value, its name in lower
        // case and its colon turned into an equals sign; the missing stems and output_dir go to
        // the end of the section. The colon inside "50% : kept" is part of the value, and the
        // section name Other keeps its capital.
        QCOMPARE(readFile(path()), QByteArray("[DEFAULT]\n"
                                              "shared = yes\n"
                                              "\n"
                                              "[settings]\n"
                                              "quality = Ultra (5x)\n"
                                              "check_updates = no\n"
                                              "mine = 50% : kept\n"
                                              "stems = bass\n"
                                              "output_dir = \n"
                                              "\n"
                                              "[Other]\n"
                                              "notes = line one\n"
                                              "\tline two\n"
                                              "\n"));
        QVERIFY(!readStartSettings(path()).checkUpdates);
    }

    // The defaults section as configparser writes it: first, and only when it holds keys.
    void saveWithDefaultsSection_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("saved");
        // The section as a save writes it from nothing. The rows add to it what else has to be in
        // the file.
        const QByteArray ours = "[settings]\nstems = vocals\nquality = High (2.5x)\noutput_dir = \n\n";
        // An empty defaults section leaves no trace, and the old stems value is overwritten in its
        // own section.
        QTest::newRow("empty, dropped") << QByteArray("[settings]\nstems = drums\n[DEFAULT]\n") << ours;
        QTest::newRow("twice and empty, dropped") << QByteArray("[DEFAULT]\n[settings]\n[DEFAULT]\n") << ours;
        // The defaults section moves from last to first, while the other sections keep their
        // order.
        QTest::newRow("written first") << QByteArray("[a]\nx = 1\n[settings]\n[DEFAULT]\nshared = 1\n")
                                       << QByteArray("[DEFAULT]\nshared = 1\n\n[a]\nx = 1\n\n") + ours;
        // Two sections of this name are no error, unlike other repeated sections; their keys are
        // put together in file order.
        QTest::newRow("two parts joined") << QByteArray("[DEFAULT]\na = 1\n[settings]\n[DEFAULT]\nb = 2\n")
                                          << QByteArray("[DEFAULT]\na = 1\nb = 2\n\n") + ours;
        // The saved keys go into "settings"; the inherited values stay for every other section.
        QTest::newRow("inherited keys stay")
            << QByteArray("[settings]\ncheck_updates = no\n[DEFAULT]\nstems = drums\nquality = Ultra (5x)\n")
            << QByteArray("[DEFAULT]\nstems = drums\nquality = Ultra (5x)\n\n[settings]\ncheck_updates = no\n"
                          "stems = vocals\nquality = High (2.5x)\noutput_dir = \n\n");
        // The inherited stems value does not stand in for the section: [settings] is still added,
        // with its own stems.
        QTest::newRow("no settings section yet")
            << QByteArray("[DEFAULT]\nstems = drums\n") << QByteArray("[DEFAULT]\nstems = drums\n\n") + ours;
    }
    void saveWithDefaultsSection()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, saved);
        QVERIFY(writeFile(path(), file));
        QVERIFY(saveSelections(path(), {QStringLiteral("vocals")}, HIGH, QString()));
        QCOMPARE(readFile(path()), saved);
    }

    void settingsSectionAddedLast()
    {
        // "Settings" with a capital is another section. It keeps its switch, and the real one is
        // appended after the last section.
        QVERIFY(writeFile(path(), "[Settings]\ncheck_updates = no\n[z]\n"));
        QVERIFY(saveSelections(path(), {}, HIGH, QString()));
        QCOMPARE(readFile(path()), QByteArray("[Settings]\ncheck_updates = no\n\n[z]\n\n"
                                              "[settings]\nstems = \nquality = High (2.5x)\noutput_dir = \n\n"));
    }

    // A file that cannot be parsed: the save keeps what can be read of it.
    void saveOverUnparseableFile()
    {
        // The strict read gives this file up, while a save goes through it line by line. The key
        // before any header and the line without a delimiter are dropped, and the second
        // [settings] is merged into the first.
        QVERIFY(writeFile(path(), "stray = 1\n"
                                  "[settings]\n"
                                  "check_updates = off\n"
                                  "no delimiter here\n"
                                  "[x]\n"
                                  "a = 1\n"
                                  "[settings]\n"
                                  "stems = drums\n"
                                  "A = 2\n"));
        QCOMPARE(loaded(path()), QStringLiteral("error: MissingSectionHeaderError"));
        // While the file cannot be parsed, its "off" does not count and the update check stays on.
        QVERIFY(readStartSettings(path()).checkUpdates);
        QVERIFY(saveSelections(path(), {QStringLiteral("vocals")}, HIGH, QString()));
        // stems stands where the merged section had drums, now with the new value, and "A" has
        // become "a". The "a" in [x] is a separate key and keeps its 1.
        QCOMPARE(readFile(path()), QByteArray("[settings]\n"
                                              "check_updates = off\n"
                                              "stems = vocals\n"
                                              "a = 2\n"
                                              "quality = High (2.5x)\n"
                                              "output_dir = \n"
                                              "\n"
                                              "[x]\n"
                                              "a = 1\n"
                                              "\n"));
        // The repaired file parses, so the "off" that was rescued from it now takes effect.
        QVERIFY(!readStartSettings(path()).checkUpdates);
    }

    void saveOverUndecodableFile()
    {
        QVERIFY(writeFile(path(), "[settings]\ncheck_updates = no\n[x]\nname = M\xfcller\n"));
        QVERIFY(saveSelections(path(), {}, HIGH, QString()));
        // The byte that could not be decoded is written as the replacement character, ef bf bd in
        // UTF-8; everything around it is kept.
        QCOMPARE(readFile(path()), QByteArray("[settings]\ncheck_updates = no\nstems = \nquality = High (2.5x)\n"
                                              "output_dir = \n\n[x]\nname = M\xef\xbf\xbdller\n\n"));
    }

    void unwritableDirectory()
    {
        // Running as root ignores permission bits; a directory that is a regular file cannot be written by anyone.
        const QString blocker = m_dir.filePath(QStringLiteral("not-a-dir"));
        QVERIFY(writeFile(blocker, "x"));
        const QString inside = QDir(blocker).filePath(SETTINGS_FILE_NAME);
        // The failure has to arrive as false and not as an exception, which would end the test
        // here.
        QVERIFY(!saveSelections(inside, {QStringLiteral("vocals")}, HIGH, QString()));
        QCOMPARE(readFile(blocker), QByteArray("x"));
        // The directory listing shows that the failed save left no temporary file behind.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("not-a-dir")});
    }

    // An installed package's settings live in the user's configuration folder,
    // which does not exist until the first save.
    void saveMakesTheMissingFolder()
    {
        // Three nested folders are missing, so the save has to make the whole path and not just
        // the last folder.
        const QString inside = m_dir.filePath(QStringLiteral("home/.config/velmo/") + SETTINGS_FILE_NAME);
        QVERIFY(saveSelections(inside, {QStringLiteral("vocals")}, HIGH, QString()));
        QCOMPARE(readFile(inside), QByteArray("[settings]\nstems = vocals\nquality = High (2.5x)\noutput_dir = \n\n"));
    }

    void settingsPathIsFolder()
    {
        // A folder takes the name of the settings file. The save must fail and leave it standing,
        // and a read reports another error than for a missing file.
        QVERIFY(QDir(m_dir.path()).mkdir(SETTINGS_FILE_NAME));
        QVERIFY(!saveSelections(path(), {QStringLiteral("vocals")}, HIGH, QString()));
        QVERIFY(QFileInfo(path()).isDir());
        QCOMPARE(loaded(path()), QStringLiteral("error: OSError"));
        QVERIFY(readStartSettings(path()).checkUpdates);
    }

    // The new content goes to a new file that then takes the old one's name: a
    // reader never sees a half-written file, and a hard link keeps the old content.
    void replacesAtomically()
    {
        QVERIFY(writeFile(path(), "[settings]\nstems = drums\n"));
        const QString link = m_dir.filePath(QStringLiteral("old.ini"));
        // The link is a second name for the same file. Writing in place would change what both
        // names show; giving a new file the old name leaves the link with the old content.
        QCOMPARE(::link(QFile::encodeName(path()).constData(), QFile::encodeName(link).constData()), 0);
        QVERIFY(saveSelections(path(), {QStringLiteral("bass")}, HIGH, QString()));
        QCOMPARE(readFile(link), QByteArray("[settings]\nstems = drums\n"));
        QCOMPARE(loaded(path()), QStringLiteral("stems=\"bass\" quality=\"High (2.5x)\" output_dir=\"\""));
        // Just the two names may be left, so the temporary file is gone. The listing is sorted by
        // name, which is why old.ini comes first.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({QStringLiteral("old.ini"), SETTINGS_FILE_NAME}));
    }

    // An installed tree an administrator set up: the folder is not the user's, the
    // settings file in it may be. No new file can take the old one's name there,
    // so a save writes the file in place; a file the user may not write either
    // stays as it was, and the save fails without a word. The saves run as
    // "nobody" through setpriv, since root's writes ignore permissions.
    void saveInAFolderTheUserCannotWrite_data()
    {
        QTest::addColumn<bool>("userMayWriteFile");
        QTest::newRow("file the user may write") << true;
        QTest::newRow("file the user may not write") << false;
    }
    void saveInAFolderTheUserCannotWrite()
    {
        QFETCH(bool, userMayWriteFile);
        // The entry lies in storage that a later lookup may overwrite, so no other lookup belongs
        // between here and its last use.
        const passwd* nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        const QString asNobody = QStringLiteral("--reuid=%1 --regid=%2").arg(nobody->pw_uid).arg(nobody->pw_gid);
        // Runs a program under the other user and returns its exit code, or -1 when it did not
        // start, crashed or took longer than 60 seconds. Checks for 0, 1 or a value above 0
        // therefore fail if the program could not run properly.
        const auto runAsNobody = [&asNobody](const QString& program, const QStringList& arguments) {
            QProcess run;
            // The two ids are split at the blank because setpriv expects them as separate
            // arguments. Clearing the groups matters as well: otherwise the program would keep the
            // extra groups of the caller and the rights they give.
            run.start(QStringLiteral("setpriv"),
                      asNobody.split(u' ') + QStringList{QStringLiteral("--clear-groups"), program} + arguments);
            if (!run.waitForFinished(60000) || run.exitStatus() != QProcess::NormalExit)
                return -1;
            return run.exitCode();
        };
        // Every folder on the way may be passed through; the probe is copied out
        // of the build folder, which another user may not reach.
        const auto everyoneReads = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                   QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        // QTemporaryDir makes a directory that only its owner may enter, so without this the other
        // user could reach neither the probe nor the file.
        QVERIFY(QFile::setPermissions(m_dir.path(), everyoneReads));
        const QString probe = m_dir.filePath(QStringLiteral("probe"));
        QVERIFY(QFile::copy(QStringLiteral(VELMO_SETTINGS_PROBE), probe));
        QVERIFY(QFile::setPermissions(probe, everyoneReads));

        const QString folder = m_dir.filePath(QStringLiteral("install"));
        QVERIFY(QDir().mkdir(folder));
        // The mode is set explicitly because the process's umask may have narrowed it. The owner
        // may write here and all others may only read and pass through.
        QVERIFY(QFile::setPermissions(folder, everyoneReads));
        const QString file = QDir(folder).filePath(SETTINGS_FILE_NAME);
        const QByteArray old = "[settings]\nstems = drums\n\n[x]\nkept = 1\n";
        QVERIFY(writeFile(file, old));
        QVERIFY(
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        // The mode lets only the owner write, so ownership decides the case: handed to "nobody"
        // the file is writable for that user, otherwise it stays with the account running the
        // test. Changing the owner takes root's rights.
        if (userMayWriteFile)
            QCOMPARE(::chown(QFile::encodeName(file).constData(), nobody->pw_uid, nobody->pw_gid), 0);
        struct stat before {};
        // Taken after the change of owner and before the probe runs, so that the inode can be
        // compared afterwards.
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &before), 0);
        // The set-up holds: the user may make no file in the folder.
        QVERIFY(runAsNobody(QStringLiteral("touch"), {QDir(folder).filePath(QStringLiteral("new"))}) > 0);

        // The probe exits with 0 for a successful save and 1 for a failed one, so both rows also
        // show that it was called correctly.
        QCOMPARE(runAsNobody(probe, {file}), userMayWriteFile ? 0 : 1);

        if (userMayWriteFile) {
            QCOMPARE(readFile(file), QByteArray("[settings]\nstems = bass\nquality = High (2.5x)\noutput_dir = \n\n"
                                                "[x]\nkept = 1\n\n"));
            // The same file, written where it is, still the user's.
            struct stat after {};
            QCOMPARE(::stat(QFile::encodeName(file).constData(), &after), 0);
            // The same inode proves that the file was written in place; a new file under the old
            // name would have another one.
            QCOMPARE(after.st_ino, before.st_ino);
            QCOMPARE(after.st_uid, nobody->pw_uid);
        } else {
            QCOMPARE(readFile(file), old);
        }
        // In both cases the folder holds just the settings file, so the attempt to make a new file
        // beside it left nothing.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{SETTINGS_FILE_NAME});
    }

    void checkUpdates_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no") << QByteArray("[settings]\ncheck_updates = No\n") << false;
        QTest::newRow("OFF") << QByteArray("[settings]\ncheck_updates = OFF\n") << false;
        QTest::newRow("0") << QByteArray("[settings]\ncheck_updates = 0\n") << false;
        QTest::newRow("False, key in capitals") << QByteArray("[settings]\nCHECK_UPDATES: False\n") << false;
        QTest::newRow("yes") << QByteArray("[settings]\ncheck_updates = yes\n") << true;
        QTest::newRow("on") << QByteArray("[settings]\ncheck_updates = on\n") << true;
        QTest::newRow("TRUE") << QByteArray("[settings]\ncheck_updates = TRUE\n") << true;
        QTest::newRow("1") << QByteArray("[settings]\ncheck_updates = 1\n") << true;
        // A word that is neither true nor false leaves the check on; it takes a recognised word
        // for false to switch it off.
        QTest::newRow("maybe") << QByteArray("[settings]\ncheck_updates = maybe\n") << true;
        QTest::newRow("empty") << QByteArray("[settings]\ncheck_updates =\n") << true;
        // The indented line belongs to the value, which becomes "no", a line break and "really",
        // and that is no word for false.
        QTest::newRow("continued value") << QByteArray("[settings]\ncheck_updates = no\n  really\n") << true;
        QTest::newRow("no key") << QByteArray("[settings]\nstems = vocals\n") << true;
        QTest::newRow("other section") << QByteArray("[other]\ncheck_updates = no\n") << true;
        QTest::newRow("section in another case") << QByteArray("[Settings]\ncheck_updates = no\n") << true;
        QTest::newRow("from the defaults section")
            << QByteArray("[DEFAULT]\ncheck_updates = no\n[settings]\n") << false;
        // The inherited "no" needs a [settings] section to reach; without one it has no effect.
        QTest::newRow("defaults without settings") << QByteArray("[DEFAULT]\ncheck_updates = no\n") << true;
        // Both lines say "no", yet the repeated key makes the file unparseable and the default
        // applies.
        QTest::newRow("unparseable") << QByteArray("[settings]\ncheck_updates = no\ncheck_updates = no\n") << true;
        // The bad byte comes after the switch and in another section, but the file is decoded as a
        // whole, so the "no" is lost too.
        QTest::newRow("not UTF-8") << QByteArray("[settings]\ncheck_updates = no\n[\xff]\n") << true;
    }
    void checkUpdates()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, enabled);
        QVERIFY(writeFile(path(), file));
        QCOMPARE(readStartSettings(path()).checkUpdates, enabled);
    }

    void checkUpdatesWithoutFile() { QVERIFY(readStartSettings(path()).checkUpdates); }

    void booleans_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("expected"); // 1 true, 0 false, -1 none
        // Case and surrounding white space do not matter, so " True" with a tab after it counts as
        // true.
        for (const char* word : {"1", "yes", "true", "on", "YES", " True\t", "oN"})
            QTest::newRow(word) << QString::fromUtf8(word) << 1;
        for (const char* word : {"0", "no", "false", "off", "NO", " Off ", "fAlSe"})
            QTest::newRow(word) << QString::fromUtf8(word) << 0;
        // The whole value has to be a known word: "y" and "n" are too short, "yes please" is too
        // long, and 2 is not read as a number other than zero.
        for (const char* word : {"", "maybe", "y", "n", "2", "yes please", "nein"})
            QTest::newRow(word) << QString::fromUtf8(word) << -1;
    }
    void booleans()
    {
        QFETCH(QString, value);
        QFETCH(int, expected);
        const auto parsed = parseSettingsBoolean(value);
        // The first test asks whether there is a value and the second takes it, so false gives 0
        // and no result gives -1. Without that split the two would look alike.
        QCOMPARE(parsed ? int(*parsed) : -1, expected);
    }
};

// No check here uses a widget, so the variant without a graphical application is enough and the
// test needs no display.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
