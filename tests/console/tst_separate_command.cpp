// `velmo separate` as a script runs it: the real executable, headless, on the
// native engine with the reduced test weights.

#include "app/startup.h"
#include "console/separateoptions.h"
#include "core/output/outputformat.h"
#include "core/run/runstate.h"
#include "support/offlineapp.h"
#include "support/testsupport.h"
#include "window/demucsapp.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <csignal>

using namespace velmo;

namespace {

// When velmo does not finish in time or crashes, the code stays -1 and both outputs stay empty, so
// a comparison with any real exit code fails.
struct Outcome {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Blank lines are skipped, among them the empty piece that split leaves after the final newline. A
// line that is not a JSON object is not dropped: it becomes an empty object, so stray text on
// standard output upsets the event checks instead of passing unseen.
QList<QJsonObject> jsonLines(const QByteArray& out)
{
    QList<QJsonObject> events;
    for (const QByteArray& line : out.split('\n'))
        if (!line.isEmpty())
            events << QJsonDocument::fromJson(line).object();
    return events;
}

} // namespace

class TestSeparateCommand : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_appDir; // a copy of velmo runs from here, as a development build: its settings and error log
    QString m_velmo;
    // Numbers the folders from newFolder(), so that no test or data row finds the output of an
    // earlier one.
    int m_cases = 0;

    // The counter goes up first, so the folders are case1, case2 and so on, all below m_dir and
    // removed with it.
    QString newFolder()
    {
        const QString folder = m_dir.filePath(QStringLiteral("case%1").arg(++m_cases));
        QDir().mkpath(folder);
        return folder;
    }

    // A song with a title and an artist in its INFO list, which placement carries to the stems.
    QString makeSong(const QString& folder, const QString& name, double seconds, int rate = 44100)
    {
        // The tone goes to a file of its own first, since ffmpeg cannot write the file it is
        // reading.
        const QString plain = QDir(folder).filePath(QStringLiteral("plain-") + name);
        const QString song = QDir(folder).filePath(name);
        // Each failure here gives a null string, which callers can test with isEmpty() before they
        // start a run.
        if (!test::writeToneWav(plain, seconds, rate))
            return {};
        QProcess ffmpeg;
        // With "-c copy" the samples pass through unchanged and only the tags are added. There is
        // no "-y", so the target must not exist yet; a fresh folder for each case sees to that.
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), plain,
                      QStringLiteral("-metadata"), QStringLiteral("title=Song"), QStringLiteral("-metadata"),
                      QStringLiteral("artist=Band"), QStringLiteral("-c"), QStringLiteral("copy"), song});
        // waitForFinished() also returns false when ffmpeg could not be started at all, so a
        // machine without it ends here too.
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
            return {};
        // Only the tagged song stays in the folder.
        QFile::remove(plain);
        return song;
    }

    // Returns without waiting, which lets a test signal the process or start a second one beside
    // it. The process belongs to the caller, who must keep it alive until it has finished. The
    // working folder is the one that holds the copied executable, its settings and its log.
    void startVelmo(QProcess& velmo, const QStringList& arguments)
    {
        velmo.setWorkingDirectory(m_appDir);
        velmo.start(m_velmo, QStringList{QStringLiteral("separate")} + arguments);
    }

    // Blocks for up to ten minutes. QProcess buffers both channels while it waits, so a run with
    // much output does not stall on a full pipe, and standard output and standard error can be
    // read apart afterwards.
    Outcome runVelmo(const QStringList& arguments)
    {
        QProcess velmo;
        startVelmo(velmo, arguments);
        Outcome o;
        // The exit code means nothing after a crash, so the exit status is checked first and the
        // -1 is left in place. After a timeout the destructor of QProcess kills the child.
        if (!velmo.waitForFinished(600000) || velmo.exitStatus() != QProcess::NormalExit)
            return o;
        o.code = velmo.exitCode();
        o.out = velmo.readAllStandardOutput();
        o.err = velmo.readAllStandardError();
        return o;
    }

private Q_SLOTS:
    // Runs once before the tests. The environment set here is inherited by each process started
    // later and is also what the window in this process sees, so it has to be complete before the
    // first run.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_appDir = m_dir.filePath(QStringLiteral("app"));
        QVERIFY(QDir().mkpath(m_appDir));
        m_velmo = QDir(m_appDir).filePath(QStringLiteral("velmo"));
        // The copy keeps the file's permissions, so it can be executed. Running from m_appDir
        // keeps settings and the error log inside the temporary folder.
        QVERIFY(QFile::copy(QStringLiteral(VELMO_EXECUTABLE), m_velmo));
        // No display and no session bus: the command line needs neither.
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // The networks come prepared, as in a user's cache after the first batch.
        const QString cache = m_dir.filePath(QStringLiteral("cache"));
        // Only the parent is created: link() fails if "networks" itself is already there.
        QVERIFY(QDir().mkpath(cache + QStringLiteral("/velmo")));
        QVERIFY(QFile::link(QStringLiteral(VELMO_TEST_NETWORKS), cache + QStringLiteral("/velmo/networks")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        // The same shift offsets in every run and in the window below: the same bytes.
        qputenv("VELMO_SHIFT_SEED", "7");
    }

    // --help prints the help, bad usage says why on standard error and exits 2.
    void usage()
    {
        // The help text is compared with what separateHelpText() returns in this process, so a
        // change of wording needs no change here.
        Outcome help = runVelmo({QStringLiteral("--help")});
        QCOMPARE(help.code, 0);
        QCOMPARE(QString::fromUtf8(help.out), separateHelpText());

        const Outcome bad = runVelmo({QStringLiteral("--stems"), QStringLiteral("piano"), QStringLiteral("a.wav")});
        QCOMPARE(bad.code, 2);
        // Standard output stays empty on bad usage, so a script that parses it never meets an
        // error text there.
        QVERIFY(bad.out.isEmpty());
        QVERIFY2(bad.err.startsWith("velmo separate: unknown stem \"piano\""), bad.err.constData());
        // No arguments at all is bad usage too, not a request for help.
        QCOMPARE(runVelmo({}).code, 2);
    }

    // One song and one file that is no audio: the events in order, the song's
    // stems, the other's failure on standard error and in the error log, exit 1.
    void mixedBatch()
    {
        const QString folder = newFolder();
        const QString song = makeSong(folder, QStringLiteral("Song.wav"), 3.0);
        QVERIFY(!song.isEmpty());
        const QString notes = QDir(folder).filePath(QStringLiteral("notes.txt"));
        QVERIFY(test::writeFile(notes, "not audio\n"));
        const QString out = QDir(folder).filePath(QStringLiteral("out"));
        const Outcome o =
            runVelmo({QStringLiteral("--stems"), QStringLiteral("vocals,drums"), QStringLiteral("--preset"),
                      QStringLiteral("normal"), QStringLiteral("--out"), out, song, notes});
        // One failed file is enough for exit code 1, although the song before it was separated.
        QCOMPARE(o.code, 1);

        // Piped: JSON lines without asking.
        const QList<QJsonObject> events = jsonLines(o.out);
        QStringList kinds;
        // Runs of the same event and index are folded into one entry, since the number of progress
        // events varies. Progress at 0.2, 0.6 and 1.0 for the first file gives a single
        // "progress1", but progress after "file_done1" would show up as a new entry. The last
        // event carries no index, which toInt() turns into 0, hence "batch_ended0".
        for (const QJsonObject& e : events) {
            const QString kind =
                e.value(QStringLiteral("event")).toString() + QString::number(e.value(QStringLiteral("index")).toInt());
            if (kinds.isEmpty() || kinds.last() != kind)
                kinds << kind;
        }
        QCOMPARE(kinds, (QStringList{QStringLiteral("file_started1"), QStringLiteral("progress1"),
                                     QStringLiteral("file_done1"), QStringLiteral("file_started2"),
                                     QStringLiteral("file_failed2"), QStringLiteral("batch_ended0")}));
        // Starts below zero so that a first fraction of 0 is accepted. After that each fraction
        // must be greater than the one before: a repeated value fails as well as a falling one.
        // Only the first file has progress, as the list above has shown, so one running value is
        // enough.
        double last = -1;
        for (const QJsonObject& e : events) {
            if (e.value(QStringLiteral("event")).toString() == u"progress") {
                QVERIFY(e.value(QStringLiteral("fraction")).toDouble() > last);
                last = e.value(QStringLiteral("fraction")).toDouble();
            }
        }
        QCOMPARE(last, 1.0);

        const QString finalDir = QDir(out).filePath(QStringLiteral("velmo/Song"));
        // Counted from the end because the number of progress events before it is not fixed:
        // batch_ended is last, then file_failed, file_started for the notes, and file_done for the
        // song in fourth place.
        const QJsonObject done = events.at(events.size() - 4);
        QCOMPARE(done.value(QStringLiteral("folder")).toString(), finalDir);
        // The event lists the selected stems first and the complement after them. The folder
        // listing below is sorted by name instead, which is why the same three files are expected
        // in another order there.
        QCOMPARE(done.value(QStringLiteral("outputs")).toVariant().toStringList(),
                 (QStringList{finalDir + QStringLiteral("/vocals.wav"), finalDir + QStringLiteral("/drums.wav"),
                              finalDir + QStringLiteral("/other.wav")}));
        QCOMPARE(QDir(finalDir).entryList(QDir::Files),
                 (QStringList{QStringLiteral("drums.wav"), QStringLiteral("other.wav"), QStringLiteral("vocals.wav")}));
        const QJsonObject failed = events.at(events.size() - 2);
        QCOMPARE(failed.value(QStringLiteral("path")).toString(), notes);
        QVERIFY(!failed.value(QStringLiteral("kind")).toString().isEmpty());
        QVERIFY(!failed.value(QStringLiteral("message")).toString().isEmpty());
        // The whole map is compared, so a key added to this event fails the test until it is
        // listed here.
        QCOMPARE(events.last().toVariantMap(), (QVariantMap{{QStringLiteral("event"), QStringLiteral("batch_ended")},
                                                            {QStringLiteral("done"), 1},
                                                            {QStringLiteral("failed"), 1},
                                                            {QStringLiteral("cancelled"), false}}));
        QVERIFY2(o.err.contains(QFile::encodeName(notes)), o.err.constData());
        // The log lies in m_appDir, which all the tests share, so it is searched for this path and
        // not compared as a whole.
        QVERIFY(test::readFile(QDir(m_appDir).filePath(QStringLiteral("qz_velmo_error.log")))
                    .contains(QFile::encodeName(notes)));
        // The engine works in a folder named after the model, beside "velmo". It has to be gone
        // once the results are in place, after a batch with a failure too.
        QVERIFY(!QFileInfo::exists(QDir(out).filePath(QStringLiteral("htdemucs_ft"))));
    }

    // The command line writes what the window writes for the same choices, byte
    // for byte: stems, the source's metadata, the complement's name and mix, in
    // each format and at either rate.
    void sameFilesAsTheWindow_data()
    {
        // The stems of a row must stand in the model's order, because the expected file list is
        // built from this column as it is.
        QTest::addColumn<QStringList>("stems");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<int>("sourceRate");
        QTest::addColumn<QString>("model");      // empty: the default, no --model
        QTest::addColumn<QString>("complement"); // empty: the default, no --complement
        const QString wav = QStringLiteral("wav-f32");
        const QString model = QStringLiteral("44100");
        const QString source = QStringLiteral("source");
        const QString none;
        QTest::newRow("one stem") << QStringList{QStringLiteral("vocals")} << wav << model << 44100 << none << none;
        // With "other" among the stems its name is taken, so the mix of the remaining ones is
        // expected as rest.wav.
        QTest::newRow("two stems, the rest mixed")
            << QStringList{QStringLiteral("drums"), QStringLiteral("other")} << wav << model << 44100 << none << none;
        QTest::newRow("FLAC 24-bit at a 48-kHz source's rate, one stem")
            << QStringList{QStringLiteral("bass")} << QStringLiteral("flac-24") << source << 48000 << none << none;
        QTest::newRow("MP3 320 kbps, two stems") << QStringList{QStringLiteral("vocals"), QStringLiteral("drums")}
                                                 << QStringLiteral("mp3-320") << model << 44100 << none << none;
        // Three stems of the default model still leave bass over, so a fourth file, rest.wav, is
        // expected.
        QTest::newRow("WAV 16-bit at a 48-kHz source's rate, three stems")
            << QStringList{QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("other")}
            << QStringLiteral("wav-16") << source << 48000 << none << none;
        // guitar.wav and the mix less guitar as other.wav.
        QTest::newRow("htdemucs_6s, guitar, minus") << QStringList{QStringLiteral("guitar")} << wav << model << 44100
                                                    << QStringLiteral("htdemucs_6s") << QStringLiteral("minus");
        // Here "other" comes before "piano", following the model's order and not the alphabet.
        QTest::newRow("htdemucs_6s, piano and other, in FLAC")
            << QStringList{QStringLiteral("other"), QStringLiteral("piano")} << QStringLiteral("flac-16") << model
            << 44100 << QStringLiteral("htdemucs_6s") << none;
        QTest::newRow("htdemucs, two stems, minus")
            << QStringList{QStringLiteral("vocals"), QStringLiteral("bass")} << wav << model << 44100
            << QStringLiteral("htdemucs") << QStringLiteral("minus");
    }
    void sameFilesAsTheWindow()
    {
        QFETCH(QStringList, stems);
        QFETCH(QString, format);
        QFETCH(QString, rate);
        QFETCH(int, sourceRate);
        QFETCH(QString, model);
        QFETCH(QString, complement);
        const QString folder = newFolder();
        const QString song = makeSong(folder, QStringLiteral("Song.wav"), 3.0, sourceRate);
        QVERIFY(!song.isEmpty());
        const QString byCommand = QDir(folder).filePath(QStringLiteral("command"));
        // The values are the same strings that the window gets below, apart from the preset, which
        // the window knows by its label "Normal (1x)".
        QStringList arguments{QStringLiteral("--stems"),
                              stems.join(u','),
                              QStringLiteral("--preset"),
                              QStringLiteral("normal"),
                              QStringLiteral("--format"),
                              format,
                              QStringLiteral("--rate"),
                              rate,
                              QStringLiteral("--out"),
                              byCommand,
                              song};
        // An empty column leaves the option out altogether, so that the row tests the default and
        // not an empty value.
        if (!model.isEmpty())
            arguments = QStringList{QStringLiteral("--model"), model} + arguments;
        if (!complement.isEmpty())
            arguments = QStringList{QStringLiteral("--complement"), complement} + arguments;
        const Outcome o = runVelmo(arguments);
        QCOMPARE(o.code, 0);
        // The stems selected, then the complement, in the model's order, and nothing else.
        QStringList files;
        for (const QString& stem : stems)
            files << stem + outputFormatNamed(format)->extension;
        // For drums and other in wav-f32 the list is drums.wav, other.wav, rest.wav; for guitar
        // alone it is guitar.wav, other.wav. The extension brings its own dot. The format is
        // looked up and dereferenced directly, so each row needs a format name that exists.
        files << (stems.contains(QStringLiteral("other")) ? QStringLiteral("rest") : QStringLiteral("other")) +
                     outputFormatNamed(format)->extension;
        const QString finalDir = QDir(byCommand).filePath(QStringLiteral("velmo/Song"));
        for (QString& name : files)
            name = finalDir + u'/' + name;
        const QList<QJsonObject> events = jsonLines(o.out);
        // The event before the closing batch_ended is the song's file_done. Its outputs are
        // compared in order, not just as a set.
        QCOMPARE(events.at(events.size() - 2).value(QStringLiteral("outputs")).toVariant().toStringList(), files);

        const QString byWindow = QDir(folder).filePath(QStringLiteral("window"));
        {
            // The block ends the window's life before its files are read and compared.
            AppSeams seams = test::offlineSeams(m_appDir);
            // Gives the window the native engine, the one the command line uses in these tests;
            // different engines could not be expected to agree to the byte.
            seams.engineFactory = nativeEngineFactory(seams.config);
            QWidget root;
            DemucsApp app(&root, seams);
            if (!model.isEmpty())
                app._select_model(model);
            if (!complement.isEmpty())
                app._select_complement(complement);
            // Each variable is assigned, not only those of the chosen stems, so a stem the window
            // had preselected is switched off.
            for (const auto& [stem, var] : app.stem_vars())
                *var = stems.contains(stem);
            app._select_quality(QStringLiteral("Normal (1x)"));
            app._select_format(format);
            app._select_rate(rate);
            app.output_var() = byWindow;
            app._on_drop({song});
            // The batch goes on after _start() returns. The macro below keeps the event loop
            // turning while it waits, for up to five minutes, so the window can handle the
            // engine's results.
            app._start();
            // The stems are placed and combined before the batch stops running.
            QTRY_VERIFY_WITH_TIMEOUT(!app.run_state().running, 300000);
        }
        // The keys are paths relative to the folder given, so the two maps can be compared
        // although their roots differ.
        const QMap<QString, QByteArray> command = test::filesWithBytesBelow(byCommand);
        const QMap<QString, QByteArray> window = test::filesWithBytesBelow(byWindow);
        QCOMPARE(command.keys(), window.keys());
        // One file for each stem and one for the complement: two stems make three files. Equal key
        // lists alone would also hold if both sides had written nothing.
        QVERIFY(command.size() == (stems.size() == 4 ? 4 : stems.size() + 1));
        for (auto it = command.cbegin(); it != command.cend(); ++it) {
            // A plain comparison with the file's name as message, since QCOMPARE on whole audio
            // files would have nothing readable to report.
            QVERIFY2(it.value() == window.value(it.key()), qPrintable(it.key()));
            QVERIFY2(it.key().endsWith(outputFormatNamed(format)->extension), qPrintable(it.key()));
        }
        // The source's tags: a WAV's chunks in a WAV, its INFO list's text in FLAC and MP3.
        QVERIFY(command.first().contains(format.startsWith(QStringLiteral("wav")) ? "INAM" : "Band"));
    }

    // Without --model, --stems and --complement, the window's saved ones: the
    // model's stems among the saved, else the default selection.
    void savedModelAndComplement_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("files");
        // Each setting is seen in the result: piano.wav can come only from the saved model and
        // stem, and no option repeats them.
        QTest::newRow("htdemucs_6s, piano, minus")
            << QByteArray("model = htdemucs_6s\nstems = piano\ncomplement = minus\n") << QStringList{}
            << QStringList{QStringLiteral("piano.wav"), QStringLiteral("other.wav")};
        // The option overrides the saved model. Piano is not a stem of htdemucs, so nothing of the
        // saved selection is left and the default, vocals, applies.
        QTest::newRow("--model without piano: vocals")
            << QByteArray("model = htdemucs_6s\nstems = piano\n")
            << QStringList{QStringLiteral("--model"), QStringLiteral("htdemucs")}
            << QStringList{QStringLiteral("vocals.wav"), QStringLiteral("other.wav")};
    }
    void savedModelAndComplement()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, files);
        const QString settingsFile = QDir(m_appDir).filePath(QStringLiteral("qz_velmo.ini"));
        // This is the settings file that velmo reads in its working folder, and each later run
        // would read it too.
        QVERIFY(test::writeFile(settingsFile, "[settings]\ncheck_updates = no\n" + settings));
        const QString folder = newFolder();
        const QString song = makeSong(folder, QStringLiteral("Song.wav"), 2.0);
        const QString out = QDir(folder).filePath(QStringLiteral("out"));
        const Outcome o = runVelmo(arguments + QStringList{QStringLiteral("--preset"), QStringLiteral("normal"),
                                                           QStringLiteral("--out"), out, song});
        // Removed before the first check of the result: a failing check returns from the test at
        // once, and the settings would then change the runs of the tests that follow.
        QVERIFY(QFile::remove(settingsFile));
        QCOMPARE(o.code, 0);
        QStringList expected = files;
        // entryList() sorts by name, while the rows list the stem before the complement.
        expected.sort();
        QCOMPARE(QDir(QDir(out).filePath(QStringLiteral("velmo/Song"))).entryList(QDir::Files), expected);
        // Nothing of the engine's folder, whichever model's it was.
        QCOMPARE(QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("velmo")});
    }

    // Ctrl-C (or SIGTERM) in the middle of a song: the song stops at once, nothing
    // of it is left, the events end with a cancelled batch, and the exit code is
    // 128 + the signal's number.
    void interruptLeavesNothing_data()
    {
        QTest::addColumn<int>("signal");
        // The number of the signal is the data itself, since the exit code is worked out from it.
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
    }
    void interruptLeavesNothing()
    {
        QFETCH(int, signal);
        const QString folder = newFolder();
        // Long enough that velmo is still at work when the signal arrives.
        const QString song = makeSong(folder, QStringLiteral("Long.wav"), 150.0);
        QVERIFY(!song.isEmpty());
        const QString out = QDir(folder).filePath(QStringLiteral("out"));
        QProcess velmo;
        // Not runVelmo(), which would wait for the end: the process must be reachable while it
        // runs.
        startVelmo(velmo, {QStringLiteral("--json"), QStringLiteral("--stems"), QStringLiteral("vocals"),
                           QStringLiteral("--preset"), QStringLiteral("normal"), QStringLiteral("--out"), out, song});
        // Interrupted once the engine has written part of the song: several blocks
        // of it, so that happens well before its end.
        const QDir songFolder(QDir(out).filePath(QStringLiteral("htdemucs_ft/Long")));
        // The process id is 0 until velmo has started, and kill() with 0 would signal the test's
        // own process group.
        QVERIFY(velmo.waitForStarted(30000));
        QByteArray seen;
        // The stems' files can appear before the progress line that preceded them has
        // come through the pipe: wait for both.
        while (songFolder.entryList(QDir::Files | QDir::Hidden).isEmpty() || !seen.contains("\"event\":\"progress\"")) {
            // Ends the loop with a failure if velmo stops early, for then neither the files nor
            // the progress line would ever come. The output so far is the message.
            QVERIFY2(velmo.state() == QProcess::Running, seen.constData());
            // A short wait, so the folder is looked at again every 50 ms even when no output
            // arrives. The result is ignored because a timeout is normal here.
            velmo.waitForReadyRead(50);
            // Collected and not parsed yet, as one read may end in the middle of a line.
            seen += velmo.readAllStandardOutput();
        }
        ::kill(static_cast<pid_t>(velmo.processId()), signal);
        QVERIFY(velmo.waitForFinished(60000));
        // A normal exit shows that velmo caught the signal and ended by itself. Left to the
        // default action, it would have been killed and reported as CrashExit.
        QCOMPARE(velmo.exitStatus(), QProcess::NormalExit);
        // 130 for SIGINT, which is 2, and 143 for SIGTERM, which is 15.
        QCOMPARE(velmo.exitCode(), 128 + signal);
        // The rest of the output has to be added before parsing: the closing batch_ended is
        // written after the signal.
        seen += velmo.readAllStandardOutput();
        const QList<QJsonObject> events = jsonLines(seen);
        QCOMPARE(events.last().value(QStringLiteral("event")).toString(), QStringLiteral("batch_ended"));
        QCOMPARE(events.last().value(QStringLiteral("cancelled")).toBool(), true);
        // Looks for files at any depth; the names of those left over form the message.
        QVERIFY2(test::filesWithBytesBelow(out).isEmpty(),
                 qPrintable(test::filesWithBytesBelow(out).keys().join(u' ')));
        // A separate check, because the map above holds files only and would not show an empty
        // folder.
        QVERIFY(!QFileInfo::exists(QDir(out).filePath(QStringLiteral("htdemucs_ft"))));
    }

    // On a terminal: a line per song with its bars and the time remaining, redrawn
    // in place, then where the song went and the batch's count.
    void terminal()
    {
        const QString folder = newFolder();
        const QString song = makeSong(folder, QStringLiteral("Song.wav"), 3.0);
        QVERIFY(!song.isEmpty());
        const QString out = QDir(folder).filePath(QStringLiteral("out"));
        // script(1) gives velmo a terminal as its standard output.
        QProcess terminal;
        terminal.setWorkingDirectory(m_appDir);
        // script passes this line to a shell, so the parts are joined with plain spaces and none
        // of them may contain a space or a character special to the shell.
        const QString command = QStringList{m_velmo,
                                            QStringLiteral("separate"),
                                            QStringLiteral("--preset"),
                                            QStringLiteral("normal"),
                                            QStringLiteral("--out"),
                                            out,
                                            song}
                                    .join(u' ');
        // "-e" hands on velmo's exit code, which the check below relies on; "-q" leaves out
        // script's own messages, "-f" flushes as it goes, and the typescript goes to /dev/null.
        terminal.start(QStringLiteral("script"), {QStringLiteral("-qefc"), command, QStringLiteral("/dev/null")});
        QVERIFY(terminal.waitForFinished(600000));
        QCOMPARE(terminal.exitCode(), 0);
        const QString shown = QString::fromUtf8(terminal.readAllStandardOutput());
        // Matches for example "[1/1] Song.wav  [##--] 50%  all [##--] 50%  1m 5s left"; the second
        // unit may be absent, as in "12s left". The bars can be of any length, and one match
        // anywhere is enough, since the line is drawn many times.
        static const QRegularExpression bars(
            QStringLiteral("\\[1/1\\] Song\\.wav  \\[#*-*\\] \\d+%  all \\[#*-*\\] \\d+%  \\d+[hms]( \\d+[ms])? left"));
        QVERIFY2(bars.match(shown).hasMatch(), qPrintable(shown));
        QVERIFY2(
            shown.contains(QStringLiteral("[1/1] Song.wav -> ") + QDir(out).filePath(QStringLiteral("velmo/Song"))),
            qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("1 separated, 0 failed")), qPrintable(shown));
        // No brace at all: on a terminal the JSON events must not appear unless asked for.
        QVERIFY(!shown.contains(u'{'));
    }

    // Two runs of the same song at once (a duplicated or retried task) leave one
    // complete result and nothing else.
    void twoRunsOfOneSong()
    {
        const QString folder = newFolder();
        const QString song = makeSong(folder, QStringLiteral("Song.wav"), 3.0);
        QVERIFY(!song.isEmpty());
        const QString out = QDir(folder).filePath(QStringLiteral("out"));
        const QStringList arguments{QStringLiteral("--stems"),
                                    QStringLiteral("bass"),
                                    QStringLiteral("--preset"),
                                    QStringLiteral("normal"),
                                    QStringLiteral("--out"),
                                    out,
                                    song};
        QProcess first, second;
        // Both are started before either is waited for, so that they work on the same song and
        // output folder at the same time.
        startVelmo(first, arguments);
        startVelmo(second, arguments);
        QVERIFY(first.waitForFinished(600000));
        QVERIFY(second.waitForFinished(600000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);
        // The listing covers everything below the output folder, so a leftover working file of
        // either run would appear as an extra key.
        const QMap<QString, QByteArray> files = test::filesWithBytesBelow(out);
        QCOMPARE(files.keys(),
                 (QStringList{QStringLiteral("velmo/Song/bass.wav"), QStringLiteral("velmo/Song/other.wav")}));
        // A third run with nothing beside it serves as the reference. The fixed shift seed makes
        // its bytes comparable, so a mixture of the two earlier results would be noticed.
        const Outcome alone = runVelmo({QStringLiteral("--stems"), QStringLiteral("bass"), QStringLiteral("--preset"),
                                        QStringLiteral("normal"), QStringLiteral("--out"),
                                        QDir(folder).filePath(QStringLiteral("alone")), song});
        QCOMPARE(alone.code, 0);
        QCOMPARE(test::filesWithBytesBelow(QDir(folder).filePath(QStringLiteral("alone"))), files);
    }

    // The README's recipe for many machines, on two local "hosts" (GNU parallel's ":").
    void gnuParallelRecipe()
    {
        const QString folder = newFolder();
        QStringList songs;
        for (const QString& name : {QStringLiteral("One.wav"), QStringLiteral("Two.wav"), QStringLiteral("Three.wav")})
            songs << makeSong(folder, name, 2.0);
        // makeSong() returns a null string on failure, so one search covers all three songs.
        QVERIFY(!songs.contains(QString()));
        const QString logins = QDir(folder).filePath(QStringLiteral("hosts"));
        // Two entries for the local machine, each with a CPU count of 1.
        QVERIFY(test::writeFile(logins, "1/:\n1/:\n"));
        const QString out = QDir(folder).filePath(QStringLiteral("out"));
        QProcess parallel;
        // Unlike the other runs, this one does not start in m_appDir; the executable, the songs
        // and the output folder are all given as absolute paths.
        parallel.setWorkingDirectory(folder);
        // "{}" is replaced by one of the songs after ":::", so each job separates a single song.
        // With "--halt never" a failed job does not stop the others, and the exit code, which
        // counts the failures, is 0 only if all succeeded.
        parallel.start(QStringLiteral("parallel"),
                       QStringList{QStringLiteral("--sshloginfile"), logins, QStringLiteral("--halt"),
                                   QStringLiteral("never"), m_velmo, QStringLiteral("separate"),
                                   QStringLiteral("--json"), QStringLiteral("--stems"), QStringLiteral("vocals"),
                                   QStringLiteral("--preset"), QStringLiteral("normal"), QStringLiteral("--out"), out,
                                   QStringLiteral("{}"), QStringLiteral(":::")} +
                           songs);
        QVERIFY(parallel.waitForFinished(900000));
        QCOMPARE(parallel.exitCode(), 0);
        for (const QString& name : {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")})
            QCOMPARE(QDir(QDir(out).filePath(QStringLiteral("velmo/") + name)).entryList(QDir::Files),
                     (QStringList{QStringLiteral("other.wav"), QStringLiteral("vocals.wav")}));
        // One run a song, each ending with its song done.
        int ended = 0;
        // GNU parallel holds back a job's output until the job ends, so the lines of different
        // runs do not run into each other. The order of the jobs is open, hence a count and no
        // comparison of the sequence.
        for (const QJsonObject& e : jsonLines(parallel.readAllStandardOutput()))
            if (e.value(QStringLiteral("event")).toString() == u"batch_ended" &&
                e.value(QStringLiteral("done")).toInt() == 1)
                ++ended;
        QCOMPARE(ended, 3);
    }
};

// The window test creates widgets, so a full QApplication is needed. It exists before
// initTestCase() clears the display variables, which therefore affect only the processes started
// later.
QTEST_MAIN(TestSeparateCommand)
#include "tst_separate_command.moc"
