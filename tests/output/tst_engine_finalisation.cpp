// Finalisation of what the real Demucs engine (random weights) writes: its
// stems are placed with the source's tags visible to ffprobe, the rest stems
// are mixed sample for sample, and the one-stem complement keeps its tags.

#include "core/output/placement.h"
#include "core/output/stemcombination.h"
#include "core/startup/ffmpeglocator.h"
#include "core/startup/runconfig.h"
#include "support/testsupport.h"
#include "wavbuilder.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace velmo;
using namespace velmo::test;

namespace {

bool runEngine(const QStringList& stemOption, const QString& outputBase, const QString& source, QString& log)
{
    const QStringList launcher = engineLauncher();
    QProcess process;
    process.setProgram(launcher.first());
    process.setArguments(launcher.mid(1) +
                         QStringList{QStringLiteral("-n"), QStringLiteral("htdemucs_ft"), QStringLiteral("--float32"),
                                     QStringLiteral("--clip-mode"), QStringLiteral("clamp"), QStringLiteral("--shifts"),
                                     QStringLiteral("2")} +
                         stemOption + QStringList{QStringLiteral("-o"), outputBase, source});
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    // A bound so a hung engine fails this test instead of the whole run.
    const bool finished = process.waitForStarted() && process.waitForFinished(400 * 1000);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    log = QString::fromUtf8(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString probedTitle(const QString& path)
{
    const ToolRun run = runTool(QStringLiteral("ffprobe"),
                                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                 QStringLiteral("format_tags"), QStringLiteral("-of"), QStringLiteral("json"), path});
    return QJsonDocument::fromJson(run.output)
        .object()
        .value(QStringLiteral("format"))
        .toObject()
        .value(QStringLiteral("tags"))
        .toObject()
        .value(QStringLiteral("title"))
        .toString();
}

QMap<QString, QByteArray> snapshot(const QString& dir)
{
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(dir).entryList(QDir::Files))
        files[name] = readFile(QDir(dir).filePath(name));
    return files;
}

} // namespace

class TestEngineFinalisation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void twoStemsSelected();
    void oneStemSelected();

private:
    // Source with text tags and a broadcast extension, in a folder with an awkward name.
    QString makeSource(const QString& name);

    QTemporaryDir m_dir;
};

void TestEngineFinalisation::initTestCase()
{
    QVERIFY2(QFileInfo(enginePython()).isExecutable(), "the Demucs engine is not installed: run scripts/setup");
    if (qEnvironmentVariableIsEmpty("TORCH_HOME"))
        qputenv("TORCH_HOME", VELMO_TEST_TORCH_HOME);
    QVERIFY(m_dir.isValid());
}

QString TestEngineFinalisation::makeSource(const QString& name)
{
    const QString folder = m_dir.filePath(QStringLiteral("my 'music' \u00e9"));
    const QString source = QDir(folder).filePath(name);
    if (!QDir().mkpath(folder))
        return {};
    const ToolRun made = runTool(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=330:duration=2"),
         QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-metadata"), QStringLiteral("title=Engine Source"),
         QStringLiteral("-write_bext"), QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("wav"), source});
    return made.exitCode == 0 ? source : QString();
}

void TestEngineFinalisation::twoStemsSelected()
{
    const QString source = makeSource(QStringLiteral("Two Stems.WAV"));
    QVERIFY(!source.isEmpty());
    QString log;
    QVERIFY2(runEngine({}, QFileInfo(source).path(), source, log), qPrintable(log));
    const QString demucsDir = _get_demucs_dir(source, {});
    const QMap<QString, QByteArray> engine = snapshot(demucsDir);
    QCOMPARE(engine.keys(), (QStringList{QStringLiteral("bass.wav"), QStringLiteral("drums.wav"),
                                         QStringLiteral("other.wav"), QStringLiteral("vocals.wav")}));

    const QString finalDir = _move_to_final(demucsDir, source, {});
    _merge_rest(finalDir, {QStringLiteral("vocals"), QStringLiteral("drums")},
                [] { return _find_ffmpeg(RunConfig::development(QCoreApplication::applicationDirPath())); });

    QCOMPARE(QDir(finalDir).entryList(QDir::Files),
             (QStringList{QStringLiteral("drums.wav"), QStringLiteral("other.wav"), QStringLiteral("vocals.wav")}));
    for (const QString& stem : {QStringLiteral("vocals.wav"), QStringLiteral("drums.wav")}) {
        // Everything the engine wrote is still there, only the RIFF size has grown.
        const QString placed = QDir(finalDir).filePath(stem);
        const QByteArray bytes = readFile(placed);
        QVERIFY(bytes.size() > engine[stem].size());
        QCOMPARE(bytes.mid(8, engine[stem].size() - 8), engine[stem].mid(8));
        QCOMPARE(probedTitle(placed), QStringLiteral("Engine Source"));
    }

    // The mix is the sample-exact sum of the engine's bass and other.
    QTemporaryDir scratch;
    QVERIFY(writeFile(scratch.filePath(QStringLiteral("bass.wav")), engine[QStringLiteral("bass.wav")]));
    QVERIFY(writeFile(scratch.filePath(QStringLiteral("other.wav")), engine[QStringLiteral("other.wav")]));
    const std::vector<float> bass = readFloatSamples(scratch.filePath(QStringLiteral("bass.wav")));
    const std::vector<float> other = readFloatSamples(scratch.filePath(QStringLiteral("other.wav")));
    QVERIFY(!bass.empty());
    QCOMPARE(bass.size(), other.size());
    std::vector<float> sum(bass.size());
    for (size_t i = 0; i < sum.size(); ++i)
        sum[i] = bass[i] + other[i];
    QVERIFY(readFloatSamples(QDir(finalDir).filePath(QStringLiteral("other.wav"))) == sum);

    QVERIFY(!QFileInfo::exists(QFileInfo(demucsDir).path()));
}

void TestEngineFinalisation::oneStemSelected()
{
    const QString source = makeSource(QStringLiteral("One Stem.wav"));
    QVERIFY(!source.isEmpty());
    QString log;
    QVERIFY2(
        runEngine({QStringLiteral("--two-stems"), QStringLiteral("vocals")}, QFileInfo(source).path(), source, log),
        qPrintable(log));
    const QString demucsDir = _get_demucs_dir(source, {});
    const QMap<QString, QByteArray> engine = snapshot(demucsDir);
    QCOMPARE(engine.keys(), (QStringList{QStringLiteral("no_vocals.wav"), QStringLiteral("vocals.wav")}));

    const QString finalDir = _move_to_final(demucsDir, source, {});
    _rename_two_stems(finalDir, QStringLiteral("vocals"));

    QCOMPARE(QDir(finalDir).entryList(QDir::Files),
             (QStringList{QStringLiteral("other.wav"), QStringLiteral("vocals.wav")}));
    const QString complement = QDir(finalDir).filePath(QStringLiteral("other.wav"));
    QCOMPARE(readFile(complement).mid(8, engine[QStringLiteral("no_vocals.wav")].size() - 8),
             engine[QStringLiteral("no_vocals.wav")].mid(8));
    QCOMPARE(probedTitle(complement), QStringLiteral("Engine Source"));
    QCOMPARE(probedTitle(QDir(finalDir).filePath(QStringLiteral("vocals.wav"))), QStringLiteral("Engine Source"));
}

QTEST_GUILESS_MAIN(TestEngineFinalisation)
#include "tst_engine_finalisation.moc"
