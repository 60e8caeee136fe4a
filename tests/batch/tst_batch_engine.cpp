// Whole batches through DemucsApp with the real Demucs engine (random weights),
// started the way the Start button starts them.
#include "core/process/childprocess.h"
#include "core/run/childengine.h"
#include "support/batchwatcher.h"
#include "support/offlineapp.h"
#include "support/testsupport.h"
#include "window/demucsapp.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>

#include <csignal>
#include <future>
#include <memory>

using namespace velmo;

// Each test builds its own window with makeApp(), puts generated clips in the list and runs the
// event loop until the batch is over, then judges it by the rows, the status line, the files
// written and the error log. m_dir is shared by all the tests, so output left by one is still
// there for the next; only the error log is removed in between.
class TestBatchEngine : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The app is given this widget as its root, so it has to go first: being declared after it,
    // m_app is destroyed before it, and makeApp() and cleanup() keep the same order.
    std::unique_ptr<QWidget> m_root;
    std::unique_ptr<DemucsApp> m_app;

    QString errorLog() const { return m_dir.filePath(QStringLiteral("app/qz_velmo_error.log")); }

    void makeApp(QStringList launcher = test::engineLauncher(), std::function<double()> clock = {})
    {
        m_app.reset();
        m_root = std::make_unique<QWidget>();
        QDir().mkpath(m_dir.filePath(QStringLiteral("app")));
        AppSeams seams = test::offlineSeams(m_dir.filePath(QStringLiteral("app")));
        seams.engineFactory = childEngineFactory(launcher);
        seams.workingDir = m_dir.path();
        // Replaces whatever clock the offline seams hold, also when the caller gave none and this
        // is empty.
        seams.clock = std::move(clock);
        m_app = std::make_unique<DemucsApp>(m_root.get(), seams);
        // Two stems keep the mix in the path; Normal keeps the engine quick.
        for (const QString& stem : STEMS)
            m_app->stem_var(stem) = stem == QStringLiteral("vocals") || stem == QStringLiteral("drums");
        m_app->_select_quality(QStringLiteral("Normal (1x)"));
        m_app->output_var() = m_dir.filePath(QStringLiteral("out"));
    }

    QString clip(const QString& name, double seconds = 2.0)
    {
        const QString path = m_dir.filePath(name);
        // QVERIFY returns without a value on failure and so cannot be used in a function that
        // returns a path; qFatal ends the program instead.
        if (!test::writeToneWav(path, seconds))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    void waitForIdle(int timeoutMs = 240000)
    {
        // Both conditions are polled while events are processed, so the window can go on updating
        // during the wait. The button is part of it because a test may look at the widgets as soon
        // as this returns.
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->run_state().running && m_app->widgets().btn_start->isEnabled(), timeoutMs);
    }

private Q_SLOTS:
    // Tests that expect no log, or exactly one record in it, depend on this.
    void init() { QFile::remove(errorLog()); }
    void cleanup()
    {
        m_app.reset();
        m_root.reset();
    }

    void oneFileEndToEnd()
    {
        makeApp();
        const QString song = clip(QStringLiteral("My Song.wav"));
        m_app->_on_drop({song});
        // Watching begins before the start, so that the first marks and status lines are seen too.
        test::BatchWatcher watch(*m_app);
        m_app->_start();
        // No events are processed between _start() and these two checks: the buttons must have
        // switched by the time it returns.
        QVERIFY(!m_app->widgets().btn_start->isEnabled());
        QVERIFY(m_app->widgets().btn_cancel->isEnabled());
        waitForIdle();
        watch.noteStatus();

        const QStringList marks = watch.marksOf(0);
        // Six marks are the least that passes: "0%", two from the engine, then "99%", "100%" and
        // "ok". The slice below drops the first and the last three, which leaves mid(1, 2) of six.
        QVERIFY2(marks.size() > 5, qPrintable(marks.join(u',')));
        QCOMPARE(marks.first(), QStringLiteral("0%"));
        QCOMPARE(marks.mid(marks.size() - 3),
                 (QStringList{QStringLiteral("99%"), QStringLiteral("100%"), QStringLiteral("ok")}));
        // Engine percentages in between, from the engine's own progress bars.
        const QStringList engine = marks.mid(1, marks.size() - 4);
        QVERIFY(!engine.isEmpty());
        for (const QString& m : engine)
            QVERIFY2(m.endsWith(u'%') && m.chopped(1).toInt() <= 100, qPrintable(m));

        QVERIFY2(watch.statuses.contains(QStringLiteral("[1/1]  0%")), qPrintable(watch.statuses.join(u'|')));
        QVERIFY(std::any_of(watch.statuses.begin(), watch.statuses.end(),
                            [](const QString& s) { return s.startsWith(QStringLiteral("[1/1] Finalizing...  99%")); }));
        QVERIFY(m_app->widgets().progress_frame_label->text().startsWith(QStringLiteral("Done!  completed in ")));
        QCOMPARE(m_app->progress_total_var().value(), 1.0);
        QVERIFY(!m_app->widgets().btn_cancel->isEnabled());

        const QString final = m_dir.filePath(QStringLiteral("out/velmo/My Song"));
        // Two stems are selected but three files expected, other.wav being the third. A plain WAV
        // header takes 44 bytes, so a larger file holds samples as well.
        for (const QString& name :
             {QStringLiteral("vocals.wav"), QStringLiteral("drums.wav"), QStringLiteral("other.wav")})
            QVERIFY2(QFileInfo(final + u'/' + name).size() > 44, qPrintable(name));
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("out/htdemucs_ft/My Song"))));
        QVERIFY(!QFile::exists(errorLog()));
    }

    void failuresAreReportedAndTheBatchGoesOn()
    {
        makeApp();
        const QString notAudio = m_dir.filePath(QStringLiteral("notes.wav"));
        test::writeFile(notAudio, "this is not audio at all");
        m_app->_on_drop({clip(QStringLiteral("a.wav")), notAudio, clip(QStringLiteral("c.wav"))});
        test::BatchWatcher watch(*m_app);
        m_app->_start();
        // Three files go through the engine here, so the wait is twice the default.
        waitForIdle(480000);
        watch.noteStatus();

        QCOMPARE(m_app->widgets().file_tree->topLevelItem(0)->text(1), QStringLiteral("ok"));
        QCOMPARE(m_app->widgets().file_tree->topLevelItem(1)->text(1), QStringLiteral("x"));
        QCOMPARE(m_app->widgets().file_tree->topLevelItem(2)->text(1), QStringLiteral("ok"));
        QVERIFY(std::any_of(watch.statuses.begin(), watch.statuses.end(), [](const QString& s) {
            return s.startsWith(QStringLiteral("Error: demucs failed (code 1)"));
        }));
        QVERIFY(m_app->widgets().progress_frame_label->text().startsWith(QStringLiteral("Done!  completed in ")));
        const QString log = QString::fromLocal8Bit(test::readFile(errorLog()));
        // QString::count also counts overlapping matches, so 1 means a single rule of exactly 60
        // signs in the whole log: a second record, or a rule of 61, would give 2.
        QCOMPARE(log.count(QString(60, u'=')), 1);
        QVERIFY(log.startsWith(u'\n' + QString(60, u'=') + u'\n'));
        // The engine's own explanation follows the diagnostic, indented, and ends the record.
        const QString diagnostic = QStringLiteral("EngineError: demucs failed (code 1)\nLast output of the engine:\n");
        QVERIFY2(log.contains(diagnostic), qPrintable(log));
        // Section 1 is everything after the first occurrence of the diagnostic, up to the end of
        // the log.
        const QString output = log.section(diagnostic, 1);
        QVERIFY2(output.contains(QStringLiteral("\n    Could not load file ") + notAudio), qPrintable(log));
        QVERIFY2(output.contains(QStringLiteral("\n    When trying to load using ffmpeg")), qPrintable(log));
        QVERIFY2(output.endsWith(QStringLiteral("\n\n")), qPrintable(log));
    }

    void missingFileFailsAtFinalisation()
    {
        makeApp();
        m_app->_on_drop({clip(QStringLiteral("present.wav"))});
        // The list holds a path whose file was deleted after it was added.
        const QString vanished = clip(QStringLiteral("vanished.wav"));
        m_app->_on_drop({vanished});
        // Removed after the drop and before the start, so the row exists but its file does not.
        QFile::remove(vanished);
        m_app->_start();
        waitForIdle();
        QCOMPARE(m_app->widgets().file_tree->topLevelItem(1)->text(1), QStringLiteral("x"));
        const QString log = QString::fromLocal8Bit(test::readFile(errorLog()));
        QVERIFY2(log.contains(QStringLiteral("vanished")), qPrintable(log));
        QVERIFY(m_app->widgets().progress_frame_label->text().startsWith(QStringLiteral("Done!")));
    }

    void cancelDuringAPass()
    {
        makeApp();
        // The 20-second clip keeps the engine busy long enough to be cancelled midway; the second
        // file shows that Cancel ends the whole batch and not just the current file.
        m_app->_on_drop({clip(QStringLiteral("long.wav"), 20.0), clip(QStringLiteral("next.wav"))});
        m_app->_start();
        // Wait for the engine's first percentages, then press Cancel.
        QTRY_VERIFY_WITH_TIMEOUT(m_app->widgets().file_tree->topLevelItem(0)->text(1) != QStringLiteral("0%") &&
                                     !m_app->widgets().file_tree->topLevelItem(0)->text(1).isEmpty(),
                                 120000);
        // The window's engine is the child-process one (no factory was given).
        const auto* engine = dynamic_cast<const ChildProcessEngine*>(m_app->session().engine());
        QVERIFY(engine);
        const std::shared_ptr<ChildProcess> running = engine->runningChild();
        QVERIFY(running);
        // Noted before Cancel for the kill(child, 0) check below. Signal 0 only asks whether the
        // process exists, and one that has ended but was not waited for still counts, so -1 needs
        // the child to be collected as well as ended.
        const pid_t child = running->pid();
        QTest::mouseClick(m_app->widgets().btn_cancel, Qt::LeftButton);
        // Far shorter than the default wait: Cancel must not sit out the rest of the separation.
        waitForIdle(10000);
        // The child was ended at once and has been collected.
        QCOMPARE(::kill(child, 0), -1);
        QCOMPARE(m_app->widgets().file_tree->topLevelItem(0)->text(1), QStringLiteral("-"));
        // An empty text, not even "0%", shows that the second file was never begun.
        QVERIFY(m_app->widgets().file_tree->topLevelItem(1)->text(1).isEmpty());
        QVERIFY(m_app->widgets().progress_frame_label->text().startsWith(QStringLiteral("Cancelled  ")));
        QVERIFY(!QFile::exists(errorLog()));
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("out/velmo/long"))));
    }

    void cancelBeforeTheFirstFile()
    {
        // The worker's first step is to read the clock; holding it there until Cancel is
        // in puts the press before the first file every time.
        auto cancelled = std::make_shared<std::promise<void>>();
        // Every call of the clock waits on this, not just the first. Once the promise is set,
        // waiting returns at once and the clock reads normally for the rest of the batch.
        auto gate = std::make_shared<std::shared_future<void>>(cancelled->get_future().share());
        makeApp(test::engineLauncher(), [gate] {
            gate->wait();
            return steadyClockSeconds();
        });
        m_app->_on_drop({clip(QStringLiteral("a.wav"))});
        m_app->_start();
        m_app->_cancel();
        // Must come after _cancel(), or the worker could reach the first file before the press.
        // Until this line any reading of the clock blocks, so _start() and _cancel() can only
        // return if they do not read it on this thread.
        cancelled->set_value();
        waitForIdle(10000);
        // The whole text is compared, since a batch stopped this early can only stand at 0%.
        QCOMPARE(m_app->widgets().progress_frame_label->text(), QStringLiteral("Cancelled  0%"));
        QVERIFY(m_app->widgets().file_tree->topLevelItem(0)->text(1).isEmpty());
    }
};

QTEST_MAIN(TestBatchEngine)
#include "tst_batch_engine.moc"
