// The settings Velmo starts with, read once from the settings file: each key on
// its own, what a missing, empty or malformed value means, and a file that cannot
// be read leaving every key at its default.

#include "core/settings/settingsfile.h"
#include "core/settings/startsettings.h"
#include "support/testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace velmo;
using velmo::test::writeFile;

namespace {

// Quotes a present value, so an empty text reads "" and stays distinct from an absent one. The
// quotes also make a leftover space at either end visible: a trimmed folder reads "/o", an
// untrimmed one "/o ".
QString show(const std::optional<QString>& value)
{
    return value ? u'"' + *value + u'"' : QStringLiteral("absent");
}

// Every member in one line: the selections ("none" without them), then the
// update switch, the engine and the precision.
QString summary(const StartSettings& settings)
{
    // A missing selections member prints one word and an empty one prints three times "absent", so
    // the tests can tell a file without the section from a section without keys. The
    // three-argument form of arg replaces in a single pass, so a stored value that itself holds
    // "%2" is left as it is.
    const QString selections = settings.selections
                                   ? QStringLiteral("stems=%1 quality=%2 output_dir=%3")
                                         .arg(show(settings.selections->stems), show(settings.selections->quality),
                                              show(settings.selections->outputDir))
                                   : QStringLiteral("none");
    // Both outcomes of a switch are printed, so a row that expects a default compares it as firmly
    // as one that expects a change. Any engine kind other than Python prints as native.
    return selections + (settings.checkUpdates ? QStringLiteral(" updates=on") : QStringLiteral(" updates=off")) +
           (settings.engine == EngineKind::Python ? QStringLiteral(" engine=python")
                                                  : QStringLiteral(" engine=native")) +
           (settings.bf16 ? QStringLiteral(" precision=bf16") : QStringLiteral(" precision=f32"));
}

// Expected in two situations: the file could not be read or parsed, and the file was read but has
// no section "settings".
const QString DEFAULTS = QStringLiteral("none updates=on engine=native precision=f32");

// A section "settings" without selections, with the other members as `rest` says.
QString noSelections(const char* rest = "updates=on engine=native precision=f32")
{
    // The comparison is on the whole line, so `rest` must keep the order and the single spaces
    // that summary writes.
    return QStringLiteral("stems=absent quality=absent output_dir=absent ") + QString::fromUtf8(rest);
}

} // namespace

// Each case puts real bytes, a folder or nothing at the settings path, calls readStartSettings and
// compares the complete summary. A key that wrongly changes another member therefore fails its row
// too.
class TestStartSettings : public QObject {
    Q_OBJECT
private:
    // One folder serves every test and data row, so what one of them leaves behind has to be
    // removed before the next.
    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(SETTINGS_FILE_NAME); }

private Q_SLOTS:
    void init()
    {
        // QTest calls init before each test function and again before each data row. Without a
        // usable folder the later results would say nothing about the settings.
        QVERIFY(m_dir.isValid());
        // The path may hold a file from a row of keys or a folder from settingsPathIsAFolder. Each
        // of the two calls removes one kind, and their results are ignored because there may be
        // nothing to remove. A leftover file would spoil missingFile, and a leftover folder would
        // block the next write.
        QFile::remove(path());
        QDir(path()).removeRecursively();
    }

    void keys_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty file") << QByteArray() << DEFAULTS;
        // The bare section header is enough to make the selections present, with their three
        // values absent.
        QTest::newRow("empty section") << QByteArray("[settings]\n") << noSelections();
        // The three members with a default are set away from it here, so a key that is not read
        // shows up as its default.
        QTest::newRow("every key") << QByteArray("[settings]\nstems = drums,bass\nquality = Ultra (5x)\n"
                                                 "output_dir = /o\ncheck_updates = no\nengine = python\n"
                                                 "precision = bf16\n")
                                   << QStringLiteral("stems=\"drums,bass\" quality=\"Ultra (5x)\" output_dir=\"/o\" "
                                                     "updates=off engine=python precision=bf16");
        // The selections as stored: which of them the window takes is the window's rule.
        QTest::newRow("selections as stored")
            << QByteArray("[settings]\nstems = Vocals, foo\nquality = Extreme\noutput_dir =   /music/out  \n")
            << QStringLiteral("stems=\"Vocals, foo\" quality=\"Extreme\" output_dir=\"/music/out\" "
                              "updates=on engine=native precision=f32");
        // The key name is matched without regard to case, and the value is trimmed and compared
        // without case: "  PyThon  " selects Python.
        QTest::newRow("engine in any case and spacing")
            << QByteArray("[settings]\nENGINE =  PyThon  \n") << noSelections("updates=on engine=python precision=f32");
        QTest::newRow("engine native") << QByteArray("[settings]\nengine = native\n") << noSelections();
        // An unusable value costs only its own key. The result is the default engine inside a
        // present section, not the "none" of an unreadable file.
        QTest::newRow("unknown engine") << QByteArray("[settings]\nengine = gpu\n") << noSelections();
        QTest::newRow("empty engine") << QByteArray("[settings]\nengine =\n") << noSelections();
        // The value continues on an indented line between two bars. What stands between the bars
        // is the text, so "|python|" counts as python.
        QTest::newRow("engine in a stored text's guard") << QByteArray("[settings]\nengine = \n\t|python|\n")
                                                         << noSelections("updates=on engine=python precision=f32");
        QTest::newRow("precision in capitals")
            << QByteArray("[settings]\nprecision = BF16\n") << noSelections("updates=on engine=native precision=bf16");
        QTest::newRow("precision f32") << QByteArray("[settings]\nprecision = f32\n") << noSelections();
        // Trimming works on the ends only. The space inside "bf 16" stays, the text matches no
        // precision, and f32 remains.
        QTest::newRow("malformed precision") << QByteArray("[settings]\nprecision = bf 16\n") << noSelections();
        QTest::newRow("empty precision") << QByteArray("[settings]\nprecision =\n") << noSelections();
        // The switch is taken as written, never as a stored text.
        QTest::newRow("check_updates in a stored text's guard")
            << QByteArray("[settings]\ncheck_updates = \n\t|no|\n") << noSelections();
        // A word that is not understood leaves the update check on, as a missing key does.
        QTest::newRow("unknown check_updates") << QByteArray("[settings]\ncheck_updates = maybe\n") << noSelections();
        QTest::newRow("keys only in another section")
            << QByteArray("[other]\nstems = drums\ncheck_updates = no\nengine = python\nprecision = bf16\n")
            << DEFAULTS;
        // Section names are compared exactly, unlike key names: "Settings" does not count as
        // "settings", so there are not even empty selections.
        QTest::newRow("section in another case")
            << QByteArray("[Settings]\nstems = drums\ncheck_updates = no\nengine = python\nprecision = bf16\n")
            << DEFAULTS;
        // Values from the section DEFAULT show through in "settings" once that section exists,
        // even if it is empty. The next row has the same kind of values without the section, and
        // they have no effect.
        QTest::newRow("from the defaults section")
            << QByteArray("[DEFAULT]\nquality = Normal (1x)\ncheck_updates = no\nengine = python\nprecision = bf16\n"
                          "[settings]\n")
            << QStringLiteral("stems=absent quality=\"Normal (1x)\" output_dir=absent "
                              "updates=off engine=python precision=bf16");
        QTest::newRow("defaults without a section settings")
            << QByteArray("[DEFAULT]\ncheck_updates = no\nengine = python\nprecision = bf16\n") << DEFAULTS;
        // The second "engine" comes last, after three usable lines. Expecting the plain defaults
        // shows that nothing read before the error is kept.
        QTest::newRow("unparseable: a key twice")
            << QByteArray("[settings]\nengine = python\nprecision = bf16\ncheck_updates = no\nengine = python\n")
            << DEFAULTS;
        QTest::newRow("unparseable: a key before any section")
            << QByteArray("engine = python\n[settings]\nprecision = bf16\ncheck_updates = no\n") << DEFAULTS;
        // The byte FC cannot occur in UTF-8. It sits in the last value, yet the keys before it are
        // dropped too. The escape ends at the "s", which is no hexadecimal digit.
        QTest::newRow("not UTF-8") << QByteArray(
                                          "[settings]\nengine = python\nprecision = bf16\noutput_dir = /m\xfcsik\n")
                                   << DEFAULTS;
    }
    void keys()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        // A failed write must stop the row here: with no file at the path, the rows that expect
        // DEFAULTS would pass without testing their bytes.
        QVERIFY(writeFile(path(), file));
        QCOMPARE(summary(readStartSettings(path())), expected);
    }

    // Depends on init having emptied the path.
    void missingFile() { QCOMPARE(summary(readStartSettings(path())), DEFAULTS); }

    void settingsPathIsAFolder()
    {
        // The path exists but cannot be read as a file, which has to give the same result as a
        // missing one.
        QVERIFY(QDir(m_dir.path()).mkdir(SETTINGS_FILE_NAME));
        QCOMPARE(summary(readStartSettings(path())), DEFAULTS);
    }
};

// Runs with a core application alone, so no display is needed.
QTEST_GUILESS_MAIN(TestStartSettings)
#include "tst_startsettings.moc"
