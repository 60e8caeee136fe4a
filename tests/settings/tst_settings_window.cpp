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

const QString VOCALS = QStringLiteral("vocals");
const QString DRUMS = QStringLiteral("drums");
const QString OTHER = QStringLiteral("other");
const QString HIGH = QStringLiteral("High (2.5x)");
const QString ULTRA = QStringLiteral("Ultra (5x)");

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
        QVERIFY(m_dir.isValid());
        // Keeps the update check off, and must itself survive the saves.
        QVERIFY(writeFile(path(), "[settings]\ncheck_updates = no\n"));
    }

    void saveAndRestore()
    {
        const QString folder = QStringLiteral("/music/out 100%/ü\n#second line");
        {
            QWidget root;
            DemucsApp app(&root, seams());
            QCOMPARE(app.selectedStems(), QStringList{VOCALS});
            QCOMPARE(app.quality_var().value(), HIGH);
            QVERIFY2(app.stem_vars().size() == 4, "the window has not built its stem selectors");

            app._toggle_stem(VOCALS);
            app._toggle_stem(DRUMS);
            app._toggle_stem(OTHER);
            app._select_quality(ULTRA);
            app.output_var().setValue(folder);
            QCOMPARE(app.selectedStems(), (QStringList{DRUMS, OTHER}));

            QPushButton* save = buttonWithText(&root, QStringLiteral("Save Settings"));
            QVERIFY2(save, "no \"Save Settings\" button in the window");
            QTest::mouseClick(save, Qt::LeftButton);
        }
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
        QVERIFY(readFile(path()).contains("\nstems = \n"));
        QWidget root;
        DemucsApp app(&root, seams());
        QCOMPARE(app.selectedStems(), QStringList());
        QVERIFY(app.widgets().stem_hint);
        QCOMPARE(app.widgets().stem_hint->text(), QString());
    }

    // Values the window cannot take are ignored one by one; the rest still applies.
    void handEditedFile()
    {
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
        settings.selections = StoredSelections{QStringLiteral("bass,other,piano"),
                                               ULTRA,
                                               QStringLiteral("/handed/in"),
                                               QStringLiteral("flac-24"),
                                               QStringLiteral("source"),
                                               QStringLiteral("htdemucs_6s"),
                                               QStringLiteral("minus")};
        settings.checkUpdates = false;
        AppSeams handed = seams();
        handed.settings = settings;
        QWidget root;
        DemucsApp app(&root, std::move(handed));
        QCOMPARE(app.selectedStems(), (QStringList{QStringLiteral("bass"), OTHER, QStringLiteral("piano")}));
        QCOMPARE(app.quality_var().value(), ULTRA);
        QCOMPARE(app.output_var().value(), QStringLiteral("/handed/in"));
        QCOMPARE(app.format_var().value(), QStringLiteral("flac-24"));
        QCOMPARE(app.rate_var().value(), QStringLiteral("source"));
        QCOMPARE(app.model_var().value(), QStringLiteral("htdemucs_6s"));
        QCOMPARE(app.complement_var().value(), QStringLiteral("minus"));
        QVERIFY(!app.updateCheckStarted());
    }

    // The model and the complement come back from the file, each only when Velmo
    // knows it; the stems the model has are the selection, and a selection that
    // held only another model's stems is the default one.
    void modelAndComplement_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("complement");
        QTest::addColumn<QStringList>("stems");
        QTest::addColumn<QString>("hint");
        const QString guitar = QStringLiteral("guitar");
        QTest::newRow("htdemucs_6s with guitar")
            << QByteArray("model = htdemucs_6s\nstems = vocals,guitar\n") << QStringLiteral("htdemucs_6s")
            << QStringLiteral("sum") << QStringList{VOCALS, guitar}
            << QStringLiteral("vocals.wav, guitar.wav, other.wav (drums+bass+other+piano)");
        QTest::newRow("guitar dropped without htdemucs_6s")
            << QByteArray("stems = drums,guitar\ncomplement = minus\n") << QStringLiteral("htdemucs_ft")
            << QStringLiteral("minus") << QStringList{DRUMS} << QStringLiteral("drums.wav + other.wav");
        QTest::newRow("only guitar and piano: vocals")
            << QByteArray("stems = guitar,piano\nmodel = HTDEMUCS\n") << QStringLiteral("htdemucs")
            << QStringLiteral("sum") << QStringList{VOCALS} << QStringLiteral("vocals.wav + other.wav");
        QTest::newRow("unknown values ignored")
            << QByteArray("model = htdemucs_9s\ncomplement = plus\nstems = other,piano\n")
            << QStringLiteral("htdemucs_ft") << QStringLiteral("sum") << QStringList{OTHER}
            << QStringLiteral("other.wav + rest.wav");
        QTest::newRow("no stem saved stays none")
            << QByteArray("model = htdemucs_6s\nstems = \n") << QStringLiteral("htdemucs_6s") << QStringLiteral("sum")
            << QStringList{} << QString();
    }
    void modelAndComplement()
    {
        QFETCH(QByteArray, keys);
        QFETCH(QString, model);
        QFETCH(QString, complement);
        QFETCH(QStringList, stems);
        QFETCH(QString, hint);
        QVERIFY(writeFile(path(), "[settings]\ncheck_updates = no\n" + keys));
        QWidget root;
        DemucsApp app(&root, seams());
        QCOMPARE(app.model_var().value(), model);
        QCOMPARE(app.complement_var().value(), complement);
        QCOMPARE(app.selectedStems(), stems);
        QCOMPARE(app.widgets().stem_hint->text(), hint);
        // The window shows the model's stems, none of another's.
        for (QPushButton* button : app.widgets()._stem_btns)
            QCOMPARE(!button->isHidden(), app.stem_vars().contains(button->text()));
    }

    // Save Settings writes the model and the complement once they are not the
    // defaults, after the format and the rate, and a new window starts with them.
    void modelAndComplementSaved()
    {
        {
            QWidget root;
            DemucsApp app(&root, seams());
            app._save_settings();
            QCOMPARE(readFile(path()),
                     QByteArray("[settings]\ncheck_updates = no\nstems = vocals\nquality = High (2.5x)\n"
                                "output_dir = \n\n"));
            app._select_model(QStringLiteral("htdemucs_6s"));
            app._toggle_stem(QStringLiteral("piano"));
            app._select_complement(QStringLiteral("minus"));
            app._select_format(QStringLiteral("mp3-v0"));
            app._save_settings();
        }
        QCOMPARE(readFile(path()), QByteArray("[settings]\ncheck_updates = no\nstems = vocals,piano\n"
                                              "quality = High (2.5x)\noutput_dir = \nformat = mp3-v0\n"
                                              "model = htdemucs_6s\ncomplement = minus\n\n"));
        QWidget root;
        DemucsApp app(&root, seams());
        QCOMPARE(app.model_var().value(), QStringLiteral("htdemucs_6s"));
        QCOMPARE(app.selectedStems(), (QStringList{VOCALS, QStringLiteral("piano")}));
        QCOMPARE(app.complement_var().value(), QStringLiteral("minus"));
        // Back to the defaults: the keys stay, with the defaults' values.
        app._select_model(QStringLiteral("htdemucs_ft"));
        app._select_complement(QStringLiteral("sum"));
        app._save_settings();
        QCOMPARE(readFile(path()), QByteArray("[settings]\ncheck_updates = no\nstems = vocals\n"
                                              "quality = High (2.5x)\noutput_dir = \nformat = mp3-v0\n"
                                              "model = htdemucs_ft\ncomplement = sum\n\n"));
    }

    void unreadableFileKeepsDefaults()
    {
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

QTEST_MAIN(TestSettingsWindow)
#include "tst_settings_window.moc"
