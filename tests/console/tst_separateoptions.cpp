#include "console/audioinputs.h"
#include "console/separateoptions.h"
#include "support/testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace velmo;

using Action = SeparateCommand::Action;
Q_DECLARE_METATYPE(Action)

class TestSeparateOptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What each argument list asks for; a bad one names what was wrong.
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("summary"); // of the options, or the error's start
        const auto row = [](const char* name, QStringList args, Action action, QString summary) {
            QTest::newRow(name) << args << action << summary;
        };
        row("a file, nothing else", {QStringLiteral("a.wav")}, Action::Run, QStringLiteral("a.wav|-|-|-|-|-|-|-|0|0"));
        row("every option",
            {QStringLiteral("--stems"), QStringLiteral("bass, Vocals"), QStringLiteral("--preset=ultra"),
             QStringLiteral("--out"), QStringLiteral("/o"), QStringLiteral("--engine"), QStringLiteral("python"),
             QStringLiteral("--precision"), QStringLiteral("BF16"), QStringLiteral("--format"),
             QStringLiteral("FLAC-24"), QStringLiteral("--rate=source"), QStringLiteral("--recursive"),
             QStringLiteral("--json"), QStringLiteral("a.wav"), QStringLiteral("music")},
            Action::Run, QStringLiteral("a.wav,music|vocals,bass|Ultra (5x)|/o|python|bf16|flac-24|source|1|1"));
        row("each format by its value", {QStringLiteral("--format=mp3-v0"), QStringLiteral("a.wav")}, Action::Run,
            QStringLiteral("a.wav|-|-|-|-|-|mp3-v0|-|0|0"));
        row("the model's rate", {QStringLiteral("--rate"), QStringLiteral("44100"), QStringLiteral("a.wav")},
            Action::Run, QStringLiteral("a.wav|-|-|-|-|-|-|44100|0|0"));
        row("help wins over the rest", {QStringLiteral("--stems=nope"), QStringLiteral("-h")}, Action::Help, QString());
        row("long help", {QStringLiteral("--help")}, Action::Help, QString());
        row("version", {QStringLiteral("--version")}, Action::Version, QString());
        row("nothing to separate", {QStringLiteral("--json")}, Action::BadUsage, QStringLiteral("no FILE or FOLDER"));
        row("unknown option", {QStringLiteral("--fast"), QStringLiteral("a.wav")}, Action::BadUsage,
            QStringLiteral("Unknown option 'fast'"));
        row("unknown stem", {QStringLiteral("--stems"), QStringLiteral("vocals,piano"), QStringLiteral("a.wav")},
            Action::BadUsage, QStringLiteral("unknown stem \"piano\""));
        row("no stem", {QStringLiteral("--stems"), QStringLiteral(","), QStringLiteral("a.wav")}, Action::BadUsage,
            QStringLiteral("--stems names no stem"));
        row("unknown preset", {QStringLiteral("--preset"), QStringLiteral("max"), QStringLiteral("a.wav")},
            Action::BadUsage, QStringLiteral("unknown preset \"max\""));
        row("unknown engine", {QStringLiteral("--engine"), QStringLiteral("gpu"), QStringLiteral("a.wav")},
            Action::BadUsage, QStringLiteral("unknown engine \"gpu\""));
        row("unknown precision", {QStringLiteral("--precision"), QStringLiteral("f16"), QStringLiteral("a.wav")},
            Action::BadUsage, QStringLiteral("unknown precision \"f16\""));
        row("unknown format", {QStringLiteral("--format"), QStringLiteral("ogg"), QStringLiteral("a.wav")},
            Action::BadUsage,
            QStringLiteral(
                "unknown format \"ogg\" (choose from wav-f32,wav-24,wav-16,flac-24,flac-16,mp3-320,mp3-v0)"));
        row("unknown rate", {QStringLiteral("--rate"), QStringLiteral("48000"), QStringLiteral("a.wav")},
            Action::BadUsage, QStringLiteral("unknown rate \"48000\" (choose from 44100,source)"));
        row("option without its value", {QStringLiteral("a.wav"), QStringLiteral("--out")}, Action::BadUsage,
            QStringLiteral("Missing value after '--out'"));
        row("empty output folder", {QStringLiteral("--out="), QStringLiteral("a.wav")}, Action::BadUsage,
            QStringLiteral("--out names no folder"));
    }
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(QString, summary);
        const SeparateCommand command = parseSeparateArguments(arguments);
        QCOMPARE(command.action, action);
        if (action == Action::BadUsage) {
            QVERIFY2(command.error.startsWith(summary), qPrintable(command.error));
            return;
        }
        if (action != Action::Run)
            return;
        const SeparateOptions& o = command.options;
        const QString dash = QStringLiteral("-");
        const QString got = QStringList{o.inputs.join(u','),          o.stems ? o.stems->join(u',') : dash,
                                        o.presetLabel.value_or(dash), o.outputDir.value_or(dash),
                                        o.engine.value_or(dash),      o.precision.value_or(dash),
                                        o.format.value_or(dash),      o.rate.value_or(dash),
                                        QString::number(o.recursive), QString::number(o.json)}
                                .join(u'|');
        QCOMPARE(got, summary);
    }

    // A folder gives its audio files by the drop rule, in natural order, its
    // subfolders' only with recursion; a file is taken as named.
    void inputs()
    {
        QTemporaryDir dir;
        const QDir root(dir.path());
        QVERIFY(root.mkpath(QStringLiteral("album/disc 2")));
        for (const char* name : {"album/Track 10.flac", "album/Track 2.WAV", "album/cover.jpg", "album/notes.txt",
                                 "album/disc 2/Track 1.mp3", "single.aiff", "readme.txt"})
            QVERIFY(test::writeFile(root.filePath(QString::fromUtf8(name)), "x"));
        const QString a = root.filePath(QStringLiteral("album"));
        QCOMPARE(
            audioInputs({QStringLiteral("album"), QStringLiteral("readme.txt"), QStringLiteral("missing.wav")},
                        dir.path(), false),
            (QStringList{a + QStringLiteral("/Track 2.WAV"), a + QStringLiteral("/Track 10.flac"),
                         root.filePath(QStringLiteral("readme.txt")), root.filePath(QStringLiteral("missing.wav"))}));
        QCOMPARE(
            audioInputs({a + QStringLiteral("/"), QStringLiteral("single.aiff")}, QStringLiteral("/elsewhere"), true),
            (QStringList{a + QStringLiteral("/disc 2/Track 1.mp3"), a + QStringLiteral("/Track 2.WAV"),
                         a + QStringLiteral("/Track 10.flac"), QStringLiteral("/elsewhere/single.aiff")}));
        QVERIFY(audioInputs({root.filePath(QStringLiteral("album/disc 2"))}, dir.path(), false).size() == 1);
    }
};

QTEST_GUILESS_MAIN(TestSeparateOptions)
#include "tst_separateoptions.moc"
