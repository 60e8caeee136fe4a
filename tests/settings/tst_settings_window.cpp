// Saving the selections from the real window and finding them again in a
// window built afresh on the same application directory.

#include "core/settings/settingsfile.h"
#include "core/settings/startsettings.h"
#include "support/offlineapp.h"
#include "support/testsupport.h"
#include "window/demucsapp.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace velmo;
using velmo::test::readFile;
using velmo::test::writeFile;

namespace {

// Drives the real window against a settings file in a temporary directory, and checks both what a
// save writes and what a newly built window takes up. init() puts down a file holding just the
// update switch; a check may overwrite it before it builds DemucsApp on a QWidget with seams() for
// the same directory. The window has its selections as soon as it is constructed, so the file must
// be ready before that. The round trip is proved by exact bytes and by a second window that shares
// nothing with the first but the file.
const QString VOCALS = QStringLiteral("vocals");
const QString DRUMS = QStringLiteral("drums");
const QString OTHER = QStringLiteral("other");
const QString HIGH = QStringLiteral("High (2.5x)");
const QString ULTRA = QStringLiteral("Ultra (5x)");

// Searches all descendants of root, since findChildren() is recursive by default, and compares the
// whole text. The first match wins; null means there is none, so callers must check before they
// click.
QPushButton* buttonWithText(QWidget* root, const QString& text)
{
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace

class TestSettingsWindow : public QObject {
    Q_OBJECT
private:
    // One directory serves the whole test object, so a file written by one check is still there
    // for the next until init() overwrites it.
    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(SETTINGS_FILE_NAME); }

    AppSeams seams() const
    {
        // Should the check run after all, it does not leave the machine.
        return test::offlineSeams(m_dir.path());
    }

private Q_SLOTS:
    void init()
    {
        // When init() fails, QtTest does not run the check that follows, so no window is built on
        // a missing directory.
        QVERIFY(m_dir.isValid());
        // Keeps the update check off, and must itself survive the saves.
        QVERIFY(writeFile(path(), "[settings]\ncheck_updates = no\n"));
    }

    void saveAndRestore()
    {
        // The folder packs in what is awkward in such a file: a percent sign, a letter beyond
        // ASCII, a line break and a second line that starts with a comment mark.
        const QString folder = QStringLiteral("/music/out 100%/ü\n#second line");
        {
            // The first window gets a scope of its own so that it is gone before the file is read
            // and the second one is built. root is declared before app and therefore outlives it.
            QWidget root;
            DemucsApp app(&root, seams());
            QCOMPARE(app.selectedStems(), QStringList{VOCALS});
            QCOMPARE(app.quality_var().value(), HIGH);
            QVERIFY2(app.stem_vars().size() == 4, "the window has not built its stem selectors");

            // The selection starts as vocals alone, so the first toggle switches vocals off and
            // the next two add drums and other.
            app._toggle_stem(VOCALS);
            app._toggle_stem(DRUMS);
            app._toggle_stem(OTHER);
            app._select_quality(ULTRA);
            app.output_var().setValue(folder);
            QCOMPARE(app.selectedStems(), (QStringList{DRUMS, OTHER}));

            QPushButton* save = buttonWithText(&root, QStringLiteral("Save Settings"));
            QVERIFY2(save, "no \"Save Settings\" button in the window");
            // Clicking the button also covers its connection to the save, which a direct call of
            // _save_settings() would pass by.
            QTest::mouseClick(save, Qt::LeftButton);
        }
        // The switch keeps its place and the new keys follow it. A folder with a line break goes
        // on indented lines, each between bars, so that "#second line" is not taken for a comment.
        QCOMPARE(readFile(path()), QByteArray("[settings]\n"
                                              "check_updates = no\n"
                                              "stems = drums,other\n"
                                              "quality = Ultra (5x)\n"
                                              "output_dir = \n"
                                              "\t|/music/out 100%/\xc3\xbc|\n"
                                              "\t|#second line|\n"
                                              "\n"));

        QWidget root;
        DemucsApp app(&root, seams());
        QCOMPARE(app.selectedStems(), (QStringList{DRUMS, OTHER}));
        QCOMPARE(app.quality_var().value(), ULTRA);
        QCOMPARE(app.output_var().value(), folder);
        QVERIFY(app.widgets().stem_hint);
        // Two of the four stems are selected, so the hint names a file for each and puts the
        // remaining two, vocals and bass, together in rest.wav.
        QCOMPARE(app.widgets().stem_hint->text(), QStringLiteral("drums.wav, other.wav, rest.wav (vocals+bass)"));
    }

    void noStemSelected()
    {
        {
            QWidget root;
            DemucsApp app(&root, seams());
            app._toggle_stem(VOCALS);
            QCOMPARE(app.selectedStems(), QStringList());
            app._save_settings();
        }
        // The line break on either side of the text pins the key to the start of its line and
        // proves the value empty.
        QVERIFY(readFile(path()).contains("\nstems = \n"));
        QWidget root;
        DemucsApp app(&root, seams());
        // An empty stems value is a choice and stays empty; a missing key would have given the
        // default, vocals.
        QCOMPARE(app.selectedStems(), QStringList());
        QVERIFY(app.widgets().stem_hint);
        QCOMPARE(app.widgets().stem_hint->text(), QString());
    }

    // Values the window cannot take are ignored one by one; the rest still applies.
    void handEditedFile()
    {
        // "Vocals" fails on its capital and "foo" is no stem, which leaves bass without its
        // blanks. The quality ends up as the default, and the folder loses the blanks around it.
        QVERIFY(writeFile(path(), "[settings]\n"
                                  "check_updates = no\n"
                                  "STEMS = Vocals, bass ,foo\n"
                                  "quality = high (2.5x)\n"
                                  "output_dir =   /music/out  \n"));
        QWidget root;
        DemucsApp app(&root, seams());
        QCOMPARE(app.selectedStems(), QStringList{QStringLiteral("bass")});
        QCOMPARE(app.quality_var().value(), HIGH);
        QCOMPARE(app.output_var().value(), QStringLiteral("/music/out"));
    }

    // The settings start-up read and handed in are the window's; it reads no file for them.
    void settingsHandedIn()
    {
        // On its own this file would select drums and let the update check run.
        QVERIFY(writeFile(path(), "[settings]\nstems = drums\n"));
        StartSettings settings;
        settings.selections = StoredSelections{QStringLiteral("bass,other"), ULTRA, QStringLiteral("/handed/in"),
                                               QStringLiteral("flac-24"), QStringLiteral("source")};
        settings.checkUpdates = false;
        // A copy of the usual seams carries the settings in; it is moved into the window below and
        // must not be used after that.
        AppSeams handed = seams();
        handed.settings = settings;
        QWidget root;
        DemucsApp app(&root, std::move(handed));
        QCOMPARE(app.selectedStems(), (QStringList{QStringLiteral("bass"), OTHER}));
        QCOMPARE(app.quality_var().value(), ULTRA);
        QCOMPARE(app.output_var().value(), QStringLiteral("/handed/in"));
        QCOMPARE(app.format_var().value(), QStringLiteral("flac-24"));
        QCOMPARE(app.rate_var().value(), QStringLiteral("source"));
        QVERIFY(!app.updateCheckStarted());
    }

    void unreadableFileKeepsDefaults()
    {
        // The repeated stems key makes the whole file unreadable, so neither drums nor bass is
        // taken and the window shows its defaults.
        QVERIFY(writeFile(path(), "[settings]\ncheck_updates = no\nstems = drums\nstems = bass\n"));
        // The file cannot be read, so it cannot switch the check off either.
        QVERIFY(readStartSettings(path()).checkUpdates);
        QWidget root;
        DemucsApp app(&root, seams());
        QCOMPARE(app.selectedStems(), QStringList{VOCALS});
        QCOMPARE(app.quality_var().value(), HIGH);
        QCOMPARE(app.output_var().value(), QString());
    }
};

// Widgets need a QApplication, which this macro sets up before the checks run.
QTEST_MAIN(TestSettingsWindow)
#include "tst_settings_window.moc"
