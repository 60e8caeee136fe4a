#include "core/common/failure.h"
#include "core/output/unfinishedoutputs.h"
#include "core/run/batchrunner.h"
#include "core/run/errorlog.h"
#include "core/run/runstate.h"
#include "core/run/songfinalisation.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace velmo;

namespace {

// Records what the batch shows, in the order the UI thread receives it.
class RecordingView final : public BatchView {
public:
    QStringList events;
    QList<FileRowRef> rows; // to name rows in the record
    QThread* uiThread = QThread::currentThread();
    bool offThread = false;

    QString rowName(const FileRowRef& row) const { return QStringLiteral("row%1").arg(rows.indexOf(row)); }
    void note(const QString& e)
    {
        offThread |= QThread::currentThread() != uiThread;
        events << e;
    }
    void setStatus(const QString& msg) override { note(QStringLiteral("status ") + msg); }
    void setProgress(const QString& msg) override { note(QStringLiteral("progress ") + msg); }
    void setProgressValue(double f) override { note(QStringLiteral("bar ") + QString::number(f)); }
    void markFile(const FileRowRef& row, const QString& mark) override { note(rowName(row) + u' ' + mark); }
    void resetButtons() override { note(QStringLiteral("reset")); }
};

// Records what the desktop hears of the batch, in order.
class RecordingEvents final : public BatchEvents {
public:
    QStringList events;
    BatchOutcome outcome;

    void batchStarted(const QStringList& files) override { events << QStringLiteral("started ") + files.join(u','); }
    void batchProgress(double fraction, int filesLeft) override
    {
        events << QStringLiteral("progress %1 left %2").arg(fraction).arg(filesLeft);
    }
    void batchEnded(const BatchOutcome& o) override
    {
        outcome = o;
        events << QStringLiteral("ended");
    }
};

} // namespace

class TestBatchRunner : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    RunState m_state;
    RecordingView m_view;
    RecordingEvents m_events;
    QObject m_postTarget;
    QList<BatchFile> m_files;
    QStringList m_calls;     // engine and finalisation calls, on the worker
    QStringList m_batchEnds; // what the batch's end saw, on the worker
    double m_now = 1000.0;

    QString logPath() const { return m_dir.filePath(QStringLiteral("qz_velmo_error.log")); }

    void makeFiles(int n)
    {
        m_files.clear();
        m_view.rows.clear();
        for (int i = 0; i < n; ++i) {
            auto row = std::make_shared<FileRow>();
            m_files.append({m_dir.filePath(QStringLiteral("song%1.wav").arg(i + 1)), row});
            m_view.rows << row;
        }
    }

    // The engine and the finalisation of a test batch: each records its calls in
    // m_calls and runs the test's body.
    class ScriptedEngine final : public Engine {
    public:
        std::function<void(const EngineJob&, const EngineReports&)> body;
        std::function<void()> onEndBatch;
        QStringList* calls = nullptr;

        void separate(const EngineJob& job, const EngineReports& reports) override
        {
            *calls << QStringLiteral("engine %1/%2").arg(job.file_idx).arg(job.total_files);
            body(job, reports);
        }
        void endBatch() override { onEndBatch(); }
    };
    class RecordingFinalisation final : public SongFinalisation {
    public:
        QStringList* calls = nullptr;
        // Runs as the finalisation begins; may end it as a conversion's Cancel or failure does.
        std::function<void(const std::stop_token&)> onMove;
        // A song whose files are made from the engine's stems in another format.
        bool converting = false;
        std::optional<Failure> planFailure;

        void refuseInvalidStems(const QString&) const override { *calls << QStringLiteral("check"); }
        SongOutput plan(const QString& f, const BatchParams& params) override
        {
            if (planFailure)
                throw *planFailure;
            SongOutput song = songOutput(f, {}, params.selected_stems, params.format, params.rate);
            song.engineFolder = f + QStringLiteral(".engine");
            song.finalFolder = song.engineFolder + QStringLiteral(".final");
            if (converting)
                song.format = outputFormats().last();
            return song;
        }
        void finalise(const SongOutput& song, std::stop_token stop) override
        {
            if (onMove)
                onMove(stop);
            *calls << QStringLiteral("finalise ") + song.selectedStems.join(u',');
        }
    };
    struct TestBatch {
        ScriptedEngine engine;
        RecordingFinalisation finalisation;
    };

    TestBatch opsWithReports(std::function<void(const EngineJob&, const EngineReports&)> body)
    {
        TestBatch b;
        b.engine.calls = &m_calls;
        b.engine.body = std::move(body);
        b.engine.onEndBatch = [this] {
            m_batchEnds << (m_state.running ? QStringLiteral("running") : QStringLiteral("over"));
        };
        b.finalisation.calls = &m_calls;
        return b;
    }
    TestBatch ops(std::function<void(const EngineJob&)> engine)
    {
        return opsWithReports([engine](const EngineJob& job, const EngineReports&) { engine(job); });
    }

    // Runs one batch on a worker thread, as the application does, and waits for its last post.
    void runBatch(TestBatch o, QStringList stems = {QStringLiteral("vocals"), QStringLiteral("drums")},
                  UnfinishedOutputs* unfinished = nullptr)
    {
        m_view.events.clear();
        m_events = {};
        m_calls.clear();
        m_batchEnds.clear();
        m_state.running = true;
        BatchRunner runner(
            m_state, &m_postTarget, &m_view, logPath(), [this] { return m_now; }, &m_events, unfinished);
        std::thread worker([&] { runner._run_demucs(m_files, {stems, 2, QString()}, o.engine, o.finalisation); });
        QTRY_VERIFY_WITH_TIMEOUT(!m_events.events.isEmpty() && m_events.events.last() == QStringLiteral("ended"),
                                 10000);
        QCOMPARE(m_view.events.last(), QStringLiteral("reset"));
        worker.join();
        QVERIFY(!m_state.running);
        QVERIFY(!m_view.offThread);
        // What the engine kept for the batch goes once, whatever the outcome, before
        // the batch counts as over (so a next batch cannot meet it).
        QCOMPARE(m_batchEnds, QStringList{QStringLiteral("running")});
    }

private Q_SLOTS:
    void init()
    {
        // Each test batch has a Cancel of its own, as BatchSession::start gives it.
        m_state.stop = std::stop_source();
        QFile::remove(logPath());
        m_now = 1000.0;
    }

    void oneFileSucceeds()
    {
        makeFiles(1);
        runBatch(ops([this](const EngineJob&) {
            m_now += 10;
            // An engine report, as the child-process engine makes them.
        }));
        const QStringList expected{QStringLiteral("bar 0"),
                                   QStringLiteral("progress 0%"),
                                   QStringLiteral("status [1/1]"),
                                   QStringLiteral("row0 0%"),
                                   QStringLiteral("status [1/1] Finalizing..."),
                                   QStringLiteral("bar 0.99"),
                                   QStringLiteral("progress 99%"),
                                   QStringLiteral("row0 99%"),
                                   QStringLiteral("progress 99%  -  0s remaining"),
                                   QStringLiteral("bar 1"),
                                   QStringLiteral("progress 100%"),
                                   QStringLiteral("row0 100%"),
                                   QStringLiteral("progress 100%  -  0s remaining"),
                                   QStringLiteral("row0 ok"),
                                   QStringLiteral("bar 1"),
                                   QStringLiteral("progress completed in 10s"),
                                   QStringLiteral("status Done!"),
                                   QStringLiteral("reset")};
        QCOMPARE(m_view.events, expected);
        QCOMPARE(m_calls, (QStringList{QStringLiteral("engine 1/1"), QStringLiteral("check"),
                                       QStringLiteral("finalise vocals,drums")}));
        QVERIFY(!QFile::exists(logPath()));
    }

    // The desktop hears of the start with the batch's files, of progress with the
    // files still to finish, and of the end with how it went.
    void desktopHearsTheBatch_data()
    {
        QTest::addColumn<QString>("script"); // per file: o ok, x fails, c cancels
        QTest::addColumn<QStringList>("progress");
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("failed");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<int>("lastFinished"); // file number, 0 for none
        QTest::newRow("all done") << QStringLiteral("oo")
                                  << QStringList{QStringLiteral("progress 0.495 left 2"),
                                                 QStringLiteral("progress 0.5 left 1"),
                                                 QStringLiteral("progress 0.995 left 1"),
                                                 QStringLiteral("progress 1 left 0")}
                                  << 2 << 0 << false << 2;
        QTest::newRow("one failed") << QStringLiteral("xo")
                                    << QStringList{QStringLiteral("progress 0.995 left 1"),
                                                   QStringLiteral("progress 1 left 0")}
                                    << 1 << 1 << false << 2;
        QTest::newRow("cancelled") << QStringLiteral("oc")
                                   << QStringList{QStringLiteral("progress 0.495 left 2"),
                                                  QStringLiteral("progress 0.5 left 1")}
                                   << 1 << 0 << true << 1;
        QTest::newRow("cancelled at once") << QStringLiteral("c") << QStringList{} << 0 << 0 << true << 0;
    }
    void desktopHearsTheBatch()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, progress);
        QFETCH(int, done);
        QFETCH(int, failed);
        QFETCH(bool, cancelled);
        QFETCH(int, lastFinished);
        makeFiles(static_cast<int>(script.size()));
        runBatch(ops([&](const EngineJob& job) {
            const QChar step = script.at(job.file_idx - 1);
            if (step == u'x')
                throw Failure(QStringLiteral("EngineError"), QStringLiteral("demucs failed (code 1)"));
            if (step == u'c') {
                m_state.stop.request_stop();
                throw CancelledByUser();
            }
        }));
        QStringList paths;
        for (const BatchFile& file : m_files)
            paths << file.path;
        QCOMPARE(m_events.events, QStringList{QStringLiteral("started ") + paths.join(u',')} + progress +
                                      QStringList{QStringLiteral("ended")});
        QCOMPARE(m_events.outcome.done, done);
        QCOMPARE(m_events.outcome.failed, failed);
        QCOMPARE(m_events.outcome.cancelled, cancelled);
        QCOMPARE(m_events.outcome.lastFinalDir,
                 lastFinished ? m_files.at(lastFinished - 1).path + QStringLiteral(".engine.final") : QString());
    }

    void engineReportsReachTheRow()
    {
        makeFiles(2);
        TestBatch o = opsWithReports([&](const EngineJob&, const EngineReports& reports) {
            m_now += 50;
            reports.progress(1, 4, 50);
        });
        m_view.events.clear();
        m_state.running = true;
        BatchRunner runner(m_state, &m_postTarget, &m_view, logPath(), [this] { return m_now; });
        std::thread worker([&] {
            runner._run_demucs(m_files, {{QStringLiteral("vocals")}, 2, QString()}, o.engine, o.finalisation);
        });
        QTRY_VERIFY_WITH_TIMEOUT(!m_view.events.isEmpty() && m_view.events.last() == QStringLiteral("reset"), 10000);
        worker.join();
        // File 2 of 2, one of four passes done and the next half way: 37% of the file, 68% of the batch.
        QVERIFY(m_view.events.contains(QStringLiteral("row1 37%")));
        QVERIFY(m_view.events.contains(QStringLiteral("progress 68%")));
        QVERIFY(m_view.events.contains(QStringLiteral("row0 37%")));
    }

    void failedFileIsReportedAndTheBatchGoesOn()
    {
        makeFiles(3);
        runBatch(ops([](const EngineJob& job) {
            if (job.file_idx == 2)
                throw Failure(QStringLiteral("EngineError"), QStringLiteral("demucs failed (code 1)"));
        }));
        const QStringList& e = m_view.events;
        QVERIFY(e.contains(QStringLiteral("row0 ok")));
        QVERIFY(e.contains(QStringLiteral("row1 x")));
        QVERIFY(e.contains(QStringLiteral("row2 ok")));
        QVERIFY(!e.contains(QStringLiteral("row1 ok")));
        const qsizetype error = e.indexOf(QStringLiteral("status Error: demucs failed (code 1)"));
        QVERIFY(error > e.indexOf(QStringLiteral("row1 x")));
        QVERIFY(error < e.indexOf(QStringLiteral("status [3/3]")));
        QCOMPARE(e.at(e.size() - 2), QStringLiteral("status Done!"));

        const QString log = QString::fromLocal8Bit(test::readFile(logPath()));
        static const QRegularExpression record(
            QStringLiteral("^\\n={60}\\n[A-Z][a-z]{2} [A-Z][a-z]{2} [ 123]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\\n"
                           "(.*\\n)*EngineError: demucs failed \\(code 1\\)\\n\\n$"));
        QVERIFY2(record.match(log).hasMatch(), qPrintable(log));
        QVERIFY(log.contains(m_files.at(1).path));
    }

    // The engine's last output follows the diagnostic in the file's record; the status line keeps the message alone.
    void engineOutputFollowsTheDiagnostic()
    {
        makeFiles(1);
        runBatch(ops([](const EngineJob&) {
            throw Failure(QStringLiteral("EngineError"), QStringLiteral("demucs failed (code 1)"), QString(),
                          QStringLiteral("Could not load file song.wav.\n  ffmpeg: Invalid data"));
        }));
        QVERIFY(m_view.events.contains(QStringLiteral("status Error: demucs failed (code 1)")));
        const QString log = QString::fromLocal8Bit(test::readFile(logPath()));
        const QString expectedEnd = QStringLiteral("While processing: ") + m_files.at(0).path +
                                    QStringLiteral("\nEngineError: demucs failed (code 1)\n"
                                                   "Last output of the engine:\n"
                                                   "    Could not load file song.wav.\n"
                                                   "      ffmpeg: Invalid data\n"
                                                   "\n");
        QVERIFY2(log.endsWith(expectedEnd), qPrintable(log));
        QCOMPARE(log.count(QString(60, u'=')), 1);
    }

    void lastFileFailingStillEndsDone()
    {
        makeFiles(1);
        runBatch(ops([](const EngineJob&) { throw Failure(QStringLiteral("OSError"), QString()); }));
        QVERIFY(m_view.events.contains(QStringLiteral("status Error: ")));
        QCOMPARE(m_view.events.at(m_view.events.size() - 2), QStringLiteral("status Done!"));
    }

    void unwritableErrorLog()
    {
        makeFiles(2);
        // The application directory is a file: the log cannot be opened.
        test::writeFile(m_dir.filePath(QStringLiteral("notadir")), "x");
        BatchRunner runner(m_state, &m_postTarget, &m_view,
                           m_dir.filePath(QStringLiteral("notadir/qz_velmo_error.log")), [this] { return m_now; });
        m_view.events.clear();
        m_state.running = true;
        TestBatch o =
            ops([](const EngineJob&) { throw Failure(QStringLiteral("EngineError"), QStringLiteral("boom")); });
        std::thread worker([&] {
            runner._run_demucs(m_files, {{QStringLiteral("vocals")}, 2, QString()}, o.engine, o.finalisation);
        });
        QTRY_VERIFY_WITH_TIMEOUT(!m_view.events.isEmpty() && m_view.events.last() == QStringLiteral("reset"), 10000);
        worker.join();
        QVERIFY(m_view.events.contains(QStringLiteral("row0 x")));
        QVERIFY(m_view.events.contains(QStringLiteral("row1 x")));
        QCOMPARE(m_view.events.count(QStringLiteral("status Error: boom")), 2);
    }

    // An installed package's log lives in the user's data folder, which does not
    // exist until the first failure.
    void errorLogFolderIsMadeByTheFirstRecord()
    {
        const QString log = m_dir.filePath(QStringLiteral("home/.local/share/velmo/qz_velmo_error.log"));
        appendErrorRecord(log, QStringLiteral("While processing: /m/a.wav\nEngineError: boom\n"), QString(), 0);
        QVERIFY2(test::readFile(log).endsWith("While processing: /m/a.wav\nEngineError: boom\n\n"),
                 test::readFile(log).constData());
    }

    // The engine hears of a one-stem run, and the finalisation gets the selection
    // whole (it chooses the combination, tst_songfinalisation).
    void selectionReachesTheEngineAndTheFinalisation_data()
    {
        QTest::addColumn<QStringList>("stems");
        QTest::newRow("one") << QStringList{QStringLiteral("bass")};
        QTest::newRow("two") << QStringList{QStringLiteral("vocals"), QStringLiteral("other")};
        QTest::newRow("three") << QStringList{QStringLiteral("vocals"), QStringLiteral("drums"),
                                              QStringLiteral("bass")};
        QTest::newRow("four") << QStringList{QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("bass"),
                                             QStringLiteral("other")};
    }
    void selectionReachesTheEngineAndTheFinalisation()
    {
        QFETCH(QStringList, stems);
        makeFiles(1);
        bool twoStemsFlag = false;
        QString engineFolder;
        runBatch(ops([&](const EngineJob& job) {
                     twoStemsFlag = job.use_two_stems;
                     engineFolder = job.engine_folder;
                 }),
                 stems);
        QCOMPARE(m_calls, (QStringList{QStringLiteral("engine 1/1"), QStringLiteral("check"),
                                       QStringLiteral("finalise ") + stems.join(u',')}));
        QCOMPARE(twoStemsFlag, stems.size() == 1);
        // The folder the plan worked out is where the engine writes.
        QCOMPARE(engineFolder, m_files.first().path + QStringLiteral(".engine"));
    }

    // A song that cannot be written as chosen fails before its engine runs.
    void planFailureFailsTheFileBeforeTheEngine()
    {
        makeFiles(2);
        TestBatch o = ops([](const EngineJob&) {});
        o.finalisation.planFailure =
            Failure(QStringLiteral("FormatError"), QStringLiteral("MP3 320 kbps cannot hold the source's 96000 Hz"));
        runBatch(std::move(o));
        QVERIFY(m_calls.isEmpty());
        QVERIFY(m_view.events.contains(QStringLiteral("row0 x")));
        QVERIFY(m_view.events.contains(QStringLiteral("row1 x")));
        QVERIFY(m_view.events.contains(QStringLiteral("status Error: MP3 320 kbps cannot hold the source's 96000 Hz")));
        QVERIFY(test::readFile(logPath()).contains("FormatError"));
    }

    void cancel_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<QStringList>("rows"); // marks of the rows at the end, in order of appearance
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("before the first file") << QStringLiteral("start") << QStringList{} << QStringList{};
        QTest::newRow("during the engine")
            << QStringLiteral("engine") << QStringList{QStringLiteral("row0 0%"), QStringLiteral("row0 -")}
            << QStringList{QStringLiteral("engine 1/2")};
        QTest::newRow("after the engine returned")
            << QStringLiteral("returned") << QStringList{QStringLiteral("row0 0%")}
            << QStringList{QStringLiteral("engine 1/2")};
        QTest::newRow("during finalisation") << QStringLiteral("move")
                                             << QStringList{QStringLiteral("row0 0%"), QStringLiteral("row0 99%"),
                                                            QStringLiteral("row0 100%"), QStringLiteral("row0 ok")}
                                             << QStringList{QStringLiteral("engine 1/2"), QStringLiteral("check"),
                                                            QStringLiteral("finalise vocals,drums")};
        // A conversion stops at once (convertSong): the song is cancelled, as during the engine.
        QTest::newRow("during a conversion")
            << QStringLiteral("conversion")
            << QStringList{QStringLiteral("row0 0%"), QStringLiteral("row0 99%"), QStringLiteral("row0 -")}
            << QStringList{QStringLiteral("engine 1/2"), QStringLiteral("check")};
    }
    void cancel()
    {
        QFETCH(QString, moment);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, calls);
        makeFiles(2);
        if (moment == QStringLiteral("start"))
            m_state.stop.request_stop();
        TestBatch o = ops([&](const EngineJob&) {
            if (moment == QStringLiteral("engine")) {
                m_state.stop.request_stop();
                throw CancelledByUser();
            }
            if (moment == QStringLiteral("returned"))
                m_state.stop.request_stop();
        });
        o.finalisation.onMove = [&](const std::stop_token& stop) {
            if (moment == QStringLiteral("move"))
                m_state.stop.request_stop();
            if (moment == QStringLiteral("conversion")) {
                m_state.stop.request_stop();
                // The batch's own stop reaches the finalisation.
                if (stop.stop_requested())
                    throw CancelledByUser();
            }
        };
        runBatch(o);
        QStringList marks;
        for (const QString& e : m_view.events)
            if (e.startsWith(QStringLiteral("row")))
                marks << e;
        QCOMPARE(marks, rows);
        QCOMPARE(m_calls, calls);
        QCOMPARE(m_view.events.at(m_view.events.size() - 2), QStringLiteral("status Cancelled"));
        QVERIFY(!m_view.events.contains(QStringLiteral("status Done!")));
        QVERIFY(!m_view.events.contains(QStringLiteral("bar 1")));
        QVERIFY(!QFile::exists(logPath()));
        if (moment == QStringLiteral("start"))
            QCOMPARE(m_view.events, (QStringList{QStringLiteral("bar 0"), QStringLiteral("progress 0%"),
                                                 QStringLiteral("status Cancelled"), QStringLiteral("reset")}));
    }

    void rowRemovedBeforeItsTurnIsSkipped()
    {
        makeFiles(3);
        m_files[1].row->removed = true;
        runBatch(ops([](const EngineJob&) {}));
        QCOMPARE(m_calls.filter(QStringLiteral("engine")),
                 (QStringList{QStringLiteral("engine 1/3"), QStringLiteral("engine 3/3")}));
        QVERIFY(m_view.events.filter(QStringLiteral("row1")).isEmpty());
        QVERIFY(!m_view.events.contains(QStringLiteral("status [2/3]")));
        QVERIFY(m_view.events.contains(QStringLiteral("row2 ok")));
    }

    // What the engine had written of a song that failed or was cancelled is gone
    // afterwards (temporary stems and stems cut short alike); a song that finished
    // keeps its stems. A song whose stems were still to be converted into another
    // format keeps neither them nor a file of the conversion, whenever it stops.
    // Files of the user's in the folder stay, and so the folder.
    void unfinishedSongLeavesNothing_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("converting");
        QTest::addColumn<bool>("stemsLeft");
        QTest::newRow("failure") << QStringLiteral("failure") << false << false;
        QTest::newRow("cancel") << QStringLiteral("cancel") << false << false;
        QTest::newRow("success") << QStringLiteral("success") << false << true;
        QTest::newRow("cancel after the engine") << QStringLiteral("returned") << false << true;
        QTest::newRow("default finalisation fails") << QStringLiteral("finalising") << false << true;
        QTest::newRow("converting: cancel after the engine") << QStringLiteral("returned") << true << false;
        QTest::newRow("converting: conversion fails") << QStringLiteral("finalising") << true << false;
        QTest::newRow("converting: conversion cancelled") << QStringLiteral("stopped") << true << false;
    }
    void unfinishedSongLeavesNothing()
    {
        QFETCH(QString, outcome);
        QFETCH(bool, converting);
        QFETCH(bool, stemsLeft);
        makeFiles(1);
        const QString engineDir = m_files.first().path + QStringLiteral(".engine");
        const QString finalDir = engineDir + QStringLiteral(".final");
        const QStringList written{QStringLiteral(".vocals.wav.part"), QStringLiteral("drums.wav"),
                                  QStringLiteral("no_bass.wav")};
        const QString converted = QDir(finalDir).filePath(QStringLiteral(".vocals.mp3.part"));
        UnfinishedOutputs unfinished(m_dir.filePath(QStringLiteral("unfinished")));
        TestBatch o = ops([&](const EngineJob&) {
            QVERIFY(QDir().mkpath(engineDir));
            for (const QString& name : written + QStringList{QStringLiteral("keep.txt")})
                QVERIFY(test::writeFile(QDir(engineDir).filePath(name), "bytes"));
            if (outcome == u"failure")
                throw Failure(QStringLiteral("OSError"), QStringLiteral("[Errno 28] No space left on device"));
            if (outcome == u"cancel") {
                m_state.stop.request_stop();
                throw CancelledByUser();
            }
            if (outcome == u"returned")
                m_state.stop.request_stop();
        });
        o.finalisation.converting = converting;
        o.finalisation.onMove = [&](const std::stop_token&) {
            // What a conversion has made so far; the engine's own format makes nothing of the kind.
            if (converting) {
                QVERIFY(QDir().mkpath(finalDir));
                QVERIFY(test::writeFile(converted, "part of an MP3"));
            }
            if (outcome == u"finalising")
                throw Failure(QStringLiteral("EncodeError"), QStringLiteral("ffmpeg could not write vocals.mp3"));
            if (outcome == u"stopped") {
                m_state.stop.request_stop();
                throw CancelledByUser();
            }
            QFile::remove(converted);
        };
        runBatch(std::move(o), {QStringLiteral("vocals"), QStringLiteral("drums")}, &unfinished);
        for (const QString& name : written)
            QCOMPARE(QFileInfo::exists(QDir(engineDir).filePath(name)), stemsLeft);
        QVERIFY(QFileInfo::exists(QDir(engineDir).filePath(QStringLiteral("keep.txt"))));
        QVERIFY(!QFileInfo::exists(converted));
    }
};

QTEST_GUILESS_MAIN(TestBatchRunner)
#include "tst_batchrunner.moc"
