// The record of a song being written, as a Velmo that is killed leaves it: the
// next start removes what the song left, only that, and never what a running
// Velmo is writing. A killed Velmo is a forked child that records a song and
// ends without a word.
#include "core/output/partialoutputs.h"
#include "core/output/unfinishedoutputs.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

using namespace velmo;

class TestUnfinishedOutputs : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString records() const { return m_dir.filePath(QStringLiteral("unfinished")); }
    QString engineDir() const { return m_dir.filePath(QStringLiteral("out/htdemucs_ft/Song")); }
    QString finalDir() const { return m_dir.filePath(QStringLiteral("out/velmo/Song")); }

    // What a song's separation had written when Velmo was killed, with files of
    // the user's beside it (`keep`) or without.
    void writeSongOutputs(bool keep)
    {
        QVERIFY(QDir().mkpath(engineDir()));
        QVERIFY(QDir().mkpath(finalDir()));
        for (const QString& name : {temporaryStemName(QStringLiteral("vocals")), QStringLiteral("drums.wav")})
            QVERIFY(test::writeFile(QDir(engineDir()).filePath(name), "partial"));
        QVERIFY(test::writeFile(QDir(finalDir()).filePath(MIX_OUTPUT_NAME), "partial mix"));
        QVERIFY(test::writeFile(QDir(finalDir()).filePath(QStringLiteral("vocals.wav")), "an earlier result"));
        if (keep)
            QVERIFY(test::writeFile(QDir(engineDir()).filePath(QStringLiteral("notes.txt")), "mine"));
    }

    // A Velmo that recorded the song (and, with `finalising`, got as far as
    // placing it) and was then killed.
    static void killedWhileWriting(const QString& records, const QString& engine, const QString& final, bool finalising)
    {
        const pid_t child = ::fork();
        if (child == 0) {
            UnfinishedOutputs unfinished(records);
            unfinished.begin(engine, final);
            if (finalising)
                unfinished.enterFinalising();
            ::_exit(0); // no destructor, as after SIGKILL
        }
        int status = 0;
        ::waitpid(child, &status, 0);
    }

private Q_SLOTS:
    void cleanup()
    {
        QDir(m_dir.filePath(QStringLiteral("out"))).removeRecursively();
        QDir(records()).removeRecursively();
    }

    void killedSongIsSweptAtTheNextStart_data()
    {
        QTest::addColumn<bool>("finalising");
        QTest::addColumn<bool>("keep");
        QTest::newRow("while the engine wrote") << false << false;
        QTest::newRow("while the engine wrote, beside the user's file") << false << true;
        QTest::newRow("while finalising") << true << false;
    }
    void killedSongIsSweptAtTheNextStart()
    {
        QFETCH(bool, finalising);
        QFETCH(bool, keep);
        writeSongOutputs(keep);
        killedWhileWriting(records(), engineDir(), finalDir(), finalising);
        QCOMPARE(QDir(records()).entryList(QDir::Files).size(), 1);

        UnfinishedOutputs::sweepAbandoned(records());

        const QDir engine(engineDir());
        QVERIFY(!QFileInfo::exists(engine.filePath(temporaryStemName(QStringLiteral("vocals")))));
        // Once finalising, the engine's stems are whole: they are results, not leftovers.
        QCOMPARE(QFileInfo::exists(engine.filePath(QStringLiteral("drums.wav"))), finalising);
        QCOMPARE(QFileInfo::exists(engineDir()), keep || finalising);
        QCOMPARE(QFileInfo::exists(m_dir.filePath(QStringLiteral("out/htdemucs_ft"))), keep || finalising);
        QVERIFY(!QFileInfo::exists(QDir(finalDir()).filePath(MIX_OUTPUT_NAME)));
        QCOMPARE(test::readFile(QDir(finalDir()).filePath(QStringLiteral("vocals.wav"))),
                 QByteArray("an earlier result"));
        QVERIFY(!QFileInfo::exists(records()));
    }

    // Another Velmo still at work: its record is locked, and its song untouched.
    void runningVelmosSongIsLeftAlone()
    {
        writeSongOutputs(false);
        UnfinishedOutputs running(records());
        running.begin(engineDir(), finalDir());

        UnfinishedOutputs::sweepAbandoned(records());

        QVERIFY(QFileInfo::exists(QDir(engineDir()).filePath(temporaryStemName(QStringLiteral("vocals")))));
        QVERIFY(QFileInfo::exists(QDir(finalDir()).filePath(MIX_OUTPUT_NAME)));
        QCOMPARE(QDir(records()).entryList(QDir::Files).size(), 1);
        running.finish();
    }

    // Ending before the exit: a worker at rest leaves no record behind; one still
    // writing has what is there removed, and its record kept for the next start.
    void sweepBeforeExit_data()
    {
        QTest::addColumn<bool>("workerStopped");
        QTest::newRow("worker at rest") << true;
        QTest::newRow("worker still writing") << false;
    }
    void sweepBeforeExit()
    {
        QFETCH(bool, workerStopped);
        writeSongOutputs(false);
        {
            UnfinishedOutputs unfinished(records());
            unfinished.begin(engineDir(), finalDir());
            if (workerStopped)
                unfinished.sweep();
            unfinished.sweepBeforeExit(workerStopped);
            QVERIFY(!QFileInfo::exists(engineDir()));
            QCOMPARE(QDir(records()).entryList(QDir::Files).size(), workerStopped ? 0 : 1);
        }
        // The next start finds that record abandoned and sweeps it once more, harmlessly.
        UnfinishedOutputs::sweepAbandoned(records());
        QVERIFY(!QFileInfo::exists(records()));
    }
};

QTEST_GUILESS_MAIN(TestUnfinishedOutputs)
#include "tst_unfinishedoutputs.moc"
