// The real Demucs engine (reduced random weights) inside the test process, on
// its own and as the packaged build's batch runs it.
#include "core/common/failure.h"
#include "embeddedtest.h"
#include "inprocess/inprocessengine.h"
#include "packagedapp.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <string>

using namespace velmo;

namespace {

// The engine's percentages among a row's marks: those after "0%" and before
// the finalising "99%", "100%", "ok".
QList<int> enginePercentages(const QStringList& marks)
{
    QList<int> pcts;
    for (const QString& m : marks.mid(1, marks.size() - 4))
        pcts << (m.endsWith(u'%') ? m.chopped(1).toInt() : -1);
    return pcts;
}

// Counts the engine's model loads (demucs.repo.load_model, one per model of a
// bag) while it exists, and how many bags were alive when the first one began.
class ModelLoadCount {
public:
    ModelLoadCount()
    {
        test::runPython(R"(
import gc, demucs.apply, demucs.repo
loads = {"count": 0, "bags_at_first": None}
engine_load_model = demucs.repo.load_model
def counted_load_model(*args, **kwargs):
    if loads["bags_at_first"] is None:
        gc.collect()
        loads["bags_at_first"] = sum(isinstance(o, demucs.apply.BagOfModels) for o in gc.get_objects())
    loads["count"] += 1
    return engine_load_model(*args, **kwargs)
demucs.repo.load_model = counted_load_model
)");
    }
    ~ModelLoadCount() { test::runPython("demucs.repo.load_model = engine_load_model"); }
    ModelLoadCount(const ModelLoadCount&) = delete;
    ModelLoadCount& operator=(const ModelLoadCount&) = delete;

    int count() const { return std::stoi(test::evalPython("loads['count']")); }
    int bagsAtFirstLoad() const { return std::stoi(test::evalPython("loads['bags_at_first'] or 0")); }
};

std::string pythonString(const QString& text)
{
    return "'" + text.toStdString() + "'";
}

bool isWav(const QString& path)
{
    const QByteArray head = test::readFile(path).left(12);
    return head.size() == 12 && head.startsWith("RIFF") && head.endsWith("WAVE");
}

} // namespace

class TestInProcessEngine : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString clip(const QString& name, double seconds)
    {
        const QString path = m_dir.filePath(name);
        return test::writeToneWav(path, seconds) ? path : QString();
    }

private Q_SLOTS:
    void initTestCase() { test::startPython(); }
    void cleanup() { QVERIFY(test::engineCounterTypeIsOwn()); }

    void separatesIntoTheEngineFolder_data()
    {
        QTest::addColumn<QStringList>("stems");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("four stems") << STEMS
                                    << QStringList{QStringLiteral("bass.wav"), QStringLiteral("drums.wav"),
                                                   QStringLiteral("other.wav"), QStringLiteral("vocals.wav")};
        QTest::newRow("one stem") << QStringList{QStringLiteral("bass")}
                                  << QStringList{QStringLiteral("bass.wav"), QStringLiteral("no_bass.wav")};
    }
    void separatesIntoTheEngineFolder()
    {
        QFETCH(QStringList, stems);
        QFETCH(QStringList, files);

        EngineJob job;
        job.filepath = clip(QStringLiteral("Song One.wav"), 12.0);
        QVERIFY(!job.filepath.isEmpty());
        job.shifts = 1;
        job.output_dir = m_dir.filePath(QStringLiteral("engine %1").arg(QString::fromLatin1(QTest::currentDataTag())));
        job.use_two_stems = stems.size() == 1;
        job.selected_stems = stems;

        QList<int> pcts;
        bool wellFormed = true;
        InProcessEngine engine([] { return std::optional<QString>(); });
        engine.separate(job, test::progressOnly([&](int pass_idx, int total_passes, int pct) {
                            wellFormed &= pass_idx == 0 && total_passes == 1 && pct >= 0 && pct <= 99;
                            pcts << pct;
                        }));

        QVERIFY2(!pcts.isEmpty(), "the engine's counters reported no advance");
        QVERIFY2(wellFormed, qPrintable(QStringLiteral("reports: %1").arg(pcts.size())));
        const QDir folder(job.output_dir + QStringLiteral("/htdemucs_ft/Song One"));
        QCOMPARE(folder.entryList(QDir::Files, QDir::Name), files);
        for (const QString& name : files)
            QVERIFY2(isWav(folder.filePath(name)), qPrintable(name));
    }

    // The packaged build's batch with the engine in-process: live percentages in
    // the row, then finalised results.
    void packagedBatch()
    {
        test::PackagedApp packaged(m_dir.filePath(QStringLiteral("batch")));
        DemucsApp& app = packaged.app();
        QVERIFY(app._is_bundled());
        app._on_drop({clip(QStringLiteral("My Song.wav"), 8.0)});
        app._start();
        QVERIFY(packaged.waitForIdle(600000));

        const QStringList marks = packaged.marksOf(0);
        QVERIFY2(marks.size() > 4, qPrintable(marks.join(u',')));
        QCOMPARE(marks.first(), QStringLiteral("0%"));
        QCOMPARE(marks.mid(marks.size() - 3),
                 (QStringList{QStringLiteral("99%"), QStringLiteral("100%"), QStringLiteral("ok")}));
        for (int pct : enginePercentages(marks))
            QVERIFY2(pct >= 0 && pct <= 99, qPrintable(marks.join(u',')));
        QVERIFY(app.widgets().progress_frame_label->text().startsWith(QStringLiteral("Done!  completed in ")));
        const QString final = packaged.outDir() + QStringLiteral("/velmo/My Song");
        for (const QString& name :
             {QStringLiteral("vocals.wav"), QStringLiteral("drums.wav"), QStringLiteral("other.wav")})
            QVERIFY2(isWav(final + u'/' + name), qPrintable(name));
        QVERIFY(!QFile::exists(packaged.errorLog()));
    }

    // The engine rejects a file it cannot read by asking the process to exit; the
    // application stays, and the file fails with the child mode's message.
    void nonAudioFile()
    {
        test::PackagedApp packaged(m_dir.filePath(QStringLiteral("nonaudio")));
        DemucsApp& app = packaged.app();
        const QString notAudio = m_dir.filePath(QStringLiteral("notes.wav"));
        QVERIFY(test::writeFile(notAudio, "these are notes, not audio"));
        app._on_drop({notAudio, clip(QStringLiteral("after.wav"), 4.0)});
        app._start();
        QVERIFY(packaged.waitForIdle(600000));

        QCOMPARE(packaged.rowText(0), QStringLiteral("x"));
        QCOMPARE(packaged.rowText(1), QStringLiteral("ok"));
        const QStringList statuses = packaged.statuses();
        QVERIFY2(
            std::any_of(statuses.begin(), statuses.end(),
                        [](const QString& s) { return s.startsWith(QStringLiteral("Error: demucs failed (code 1)")); }),
            qPrintable(statuses.join(u'|')));
        const QString log = QString::fromLocal8Bit(test::readFile(packaged.errorLog()));
        QCOMPARE(log.count(QString(60, u'=')), 1);
        QVERIFY2(log.contains(QStringLiteral("EngineError: demucs failed (code 1)\n")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("notes.wav")), qPrintable(log));
        // What the engine printed before it asked to exit, as the child mode's pipe would have carried it.
        const QString output = log.section(QStringLiteral("Last output of the engine:\n"), 1);
        QVERIFY2(output.contains(QStringLiteral("\n    Could not load file ") + notAudio), qPrintable(log));
        QVERIFY2(output.contains(QStringLiteral("\n    When trying to load using ffmpeg")), qPrintable(log));
        QVERIFY2(output.endsWith(QStringLiteral("\n\n")), qPrintable(log));
    }

    // What a failing engine wrote during the call goes with the failure: both
    // streams, a progress bar in its last state only, and at the end what the
    // interpreter would print on its way out (the message of an exit, the traceback).
    void failureCarriesTheEngineOutput_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("last");
        QTest::newRow("exit code") << QStringLiteral("sys.exit(1)") << QStringLiteral("EngineError")
                                   << QStringList{QStringLiteral("warned")};
        QTest::newRow("exit with a message")
            << QStringLiteral("sys.exit('no model named x')") << QStringLiteral("EngineError")
            << QStringList{QStringLiteral("warned"), QStringLiteral("no model named x")};
        QTest::newRow("exception") << QStringLiteral("raise RuntimeError('bad input')")
                                   << QStringLiteral("RuntimeError")
                                   << QStringList{QStringLiteral("warned"),
                                                  QStringLiteral("Traceback (most recent call last):"),
                                                  QStringLiteral("  File \"<stand-in engine>\", line 10, in main"),
                                                  QStringLiteral("RuntimeError: bad input")};
    }
    void failureCarriesTheEngineOutput()
    {
        QFETCH(QString, ending);
        QFETCH(QString, kind);
        QFETCH(QStringList, last);
        const test::StandInEntry entry(R"(
import sys, tqdm
def main(argv):
    print("printed")
    counter = tqdm.tqdm(total=4)
    counter.update(2)
    counter.update(2)
    counter.close()
    print("warned", file=sys.stderr)
    )" + ending.toStdString() + "\n");
        InProcessEngine engine([] { return std::optional<QString>(); });
        EngineJob job;
        job.filepath = m_dir.filePath(QStringLiteral("any.wav"));
        try {
            engine.separate(job, {});
            QFAIL("expected a failure");
        } catch (const Failure& f) {
            QCOMPARE(f.kind(), kind);
            const QStringList lines = f.engineOutput().split(u'\n');
            QVERIFY2(lines.size() == 2 + last.size(), qPrintable(f.engineOutput()));
            QCOMPARE(lines.first(), QStringLiteral("printed"));
            QVERIFY2(lines.at(1).startsWith(QStringLiteral("100%|")), qPrintable(f.engineOutput()));
            QCOMPARE(lines.mid(2), last);
        }
        // The engine's streams are its own again.
        QCOMPARE(
            test::evalPython("' '.join(type(s).__name__ for s in (__import__('sys').stdout, __import__('sys').stderr))")
                .find("OutputTee"),
            std::string::npos);
    }

    // The real engine failing with an exception (it cannot make its folder below a
    // file): what it printed first, then the traceback that ends in the failure.
    void engineExceptionTraceback()
    {
        const QString blocker = m_dir.filePath(QStringLiteral("not a folder"));
        QVERIFY(test::writeFile(blocker, "x"));
        EngineJob job;
        job.filepath = clip(QStringLiteral("tb.wav"), 2.0);
        job.shifts = 1;
        job.output_dir = blocker;
        job.selected_stems = STEMS;
        InProcessEngine engine([] { return std::optional<QString>(); });
        try {
            engine.separate(job, {});
            QFAIL("expected a failure");
        } catch (const Failure& f) {
            const QString output = f.engineOutput();
            QVERIFY2(output.startsWith(QStringLiteral("Selected model is a bag of 4 models")), qPrintable(output));
            QVERIFY2(output.contains(QStringLiteral("\nTraceback (most recent call last):\n")), qPrintable(output));
            QVERIFY2(output.contains(QStringLiteral("out.mkdir(")), qPrintable(output));
            QVERIFY2(output.endsWith(u'\n' + f.kind() + QStringLiteral(": ") + f.message()), qPrintable(output));
            QCOMPARE(f.kind(), QStringLiteral("NotADirectoryError"));
        }
    }

    // Each file's estimate starts afresh: the second file's first percentages
    // are those of its own first pass, not a continuation of the first file. The
    // bag of models is loaded once for the batch.
    void twoFilesInARow()
    {
        test::PackagedApp packaged(m_dir.filePath(QStringLiteral("two")));
        DemucsApp& app = packaged.app();
        app._on_drop({clip(QStringLiteral("one.wav"), 8.0), clip(QStringLiteral("two.wav"), 8.0)});
        const ModelLoadCount loads;
        app._start();
        QVERIFY(packaged.waitForIdle(600000));
        QCOMPARE(loads.count(), 4); // one bag of four models, not one per file

        QCOMPARE(packaged.rowText(0), QStringLiteral("ok"));
        QCOMPARE(packaged.rowText(1), QStringLiteral("ok"));
        const QList<int> first = enginePercentages(packaged.marksOf(0));
        const QList<int> second = enginePercentages(packaged.marksOf(1));
        QVERIFY2(!first.isEmpty() && !second.isEmpty(), "no engine percentages");
        // 8 expected passes of 2 chunks: the first pass reaches 12 % at most.
        QVERIFY2(*std::max_element(first.begin(), first.end()) >= 75, qPrintable(packaged.marksOf(0).join(u',')));
        QVERIFY2(second.first() <= 12, qPrintable(packaged.marksOf(1).join(u',')));
        for (const QString& song : {QStringLiteral("one"), QStringLiteral("two")})
            QVERIFY(isWav(packaged.outDir() + QStringLiteral("/velmo/") + song + QStringLiteral("/other.wav")));
    }

    // The bag kept from the batch's first file separates the next file exactly
    // as a freshly loaded bag does (same random shifts: the engine draws them
    // from Python's random source, seeded alike before each run).
    void keptBagSeparatesAsAFreshOne()
    {
        EngineJob job;
        job.filepath = clip(QStringLiteral("kept.wav"), 4.0);
        job.shifts = 1;
        job.selected_stems = STEMS;
        InProcessEngine batch([] { return std::optional<QString>(); });
        QList<QByteArray> vocals;
        for (const char* run : {"fresh", "kept"}) {
            job.output_dir = m_dir.filePath(QString::fromLatin1(run));
            test::runPython("import random\nrandom.seed(15)\n");
            const ModelLoadCount loads;
            batch.separate(job, {});
            QCOMPARE(loads.count(), std::string(run) == "fresh" ? 4 : 0);
            vocals << test::readFile(job.output_dir + QStringLiteral("/htdemucs_ft/kept/vocals.wav"));
        }
        QVERIFY(vocals.first().size() > 1000);
        QVERIFY(vocals.first() == vocals.last());
    }

    // A different bag (here: another checkpoint folder) is loaded only after the
    // kept one has gone: never two bags in memory.
    void neverTwoBags()
    {
        const QString otherHome = m_dir.filePath(QStringLiteral("other torch home"));
        QVERIFY(QFile::link(QString::fromLocal8Bit(qgetenv("TORCH_HOME")), otherHome));
        EngineJob job;
        job.filepath = clip(QStringLiteral("bags.wav"), 2.0);
        job.shifts = 0;
        job.selected_stems = STEMS;
        job.output_dir = m_dir.filePath(QStringLiteral("bags"));
        InProcessEngine batch([] { return std::optional<QString>(); });
        batch.separate(job, {});
        test::runPython("import os\nhome_before = os.environ['TORCH_HOME']\nos.environ['TORCH_HOME'] = " +
                        pythonString(otherHome));
        const ModelLoadCount loads;
        bool separated = true;
        try {
            batch.separate(job, {});
        } catch (...) {
            separated = false;
        }
        test::runPython("os.environ['TORCH_HOME'] = home_before");
        QVERIFY(separated);
        QCOMPARE(loads.count(), 4);
        QCOMPARE(loads.bagsAtFirstLoad(), 0);
    }
};

QTEST_MAIN(TestInProcessEngine)
#include "tst_inprocessengine.moc"
