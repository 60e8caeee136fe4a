// The batch's job as the native engine takes it: the same output base and stems
// as the Python engine's argument list.
#include "core/run/engineargs.h"
#include "native/nativejob.h"

#include <QTest>

using namespace velmo;

class TestNativeJob : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void followsTheEngineArguments_data();
    void followsTheEngineArguments();
};

void TestNativeJob::followsTheEngineArguments_data()
{
    QTest::addColumn<QString>("outputDir");
    QTest::addColumn<bool>("useTwoStems");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("outputBase");
    QTest::addColumn<QString>("twoStems");

    const QStringList both{QStringLiteral("bass"), QStringLiteral("vocals")};
    QTest::newRow("beside the source, four stems")
        << QString() << false << both << QStringLiteral("/music/album") << QString();
    QTest::newRow("output folder") << QStringLiteral("/out") << false << both << QStringLiteral("/out") << QString();
    QTest::newRow("two stems: the first selected")
        << QString() << true << both << QStringLiteral("/music/album") << QStringLiteral("bass");
    QTest::newRow("two stems with none selected")
        << QString() << true << QStringList() << QStringLiteral("/music/album") << QString();
}

void TestNativeJob::followsTheEngineArguments()
{
    QFETCH(QString, outputDir);
    QFETCH(bool, useTwoStems);
    QFETCH(QStringList, selected);
    QFETCH(QString, outputBase);
    QFETCH(QString, twoStems);

    EngineJob job;
    job.filepath = QStringLiteral("/music/album/a.song.flac");
    job.shifts = 5;
    job.output_dir = outputDir;
    job.use_two_stems = useTwoStems;
    job.selected_stems = selected;
    const NativeJob native = nativeJob(job);
    QCOMPARE(native.filepath, job.filepath);
    QCOMPARE(native.shifts, 5);
    QCOMPARE(native.songFolder, outputBase + QStringLiteral("/htdemucs_ft/a.song"));
    QCOMPARE(native.twoStems, twoStems);

    // The Python engine gets the same from its argument list.
    const QStringList args = engineArguments(job, std::nullopt);
    QCOMPARE(args.at(args.indexOf(QStringLiteral("-o")) + 1), outputBase);
    const qsizetype two = args.indexOf(QStringLiteral("--two-stems"));
    QCOMPARE(two < 0 ? QString() : args.at(two + 1), twoStems);

    // The folder the batch chose is the one written.
    job.engine_folder = QStringLiteral("/chosen/htdemucs_ft/a.song");
    QCOMPARE(nativeJob(job).songFolder, job.engine_folder);
}

QTEST_GUILESS_MAIN(TestNativeJob)
#include "tst_nativejob.moc"
