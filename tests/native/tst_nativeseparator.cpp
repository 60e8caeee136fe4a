// The native separator against demucs 4.0.1 itself: both run the same
// stand-in network (scalingnetwork.h, demucs_reference.py) on the same file
// with the same shift offsets, and everything around the network (decoding,
// normalisation, shifts, segments, STFT and its inverse, the bag, clamping and
// the WAV files) must agree: headers byte for byte, samples within 1e-4.
#include "core/common/failure.h"
#include "core/model/knownmodels.h"
#include "core/output/placement.h"
#include "core/output/stemcombination.h"
#include "native/nativeseparator.h"
#include "scalingnetwork.h"
#include "stemcomparison.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <thread>

#include <sys/mount.h>

using namespace velmo;

namespace {

std::vector<std::unique_ptr<SegmentNetwork>> scalingNetworks(std::vector<test::ScalingNetwork*>* raw = nullptr,
                                                             std::size_t sideBySide = 1)
{
    std::vector<std::unique_ptr<SegmentNetwork>> models;
    for (int m = 0; m < 4; ++m) {
        auto model = std::make_unique<test::ScalingNetwork>(m);
        model->setConcurrentRuns(sideBySide);
        if (raw)
            raw->push_back(model.get());
        models.push_back(std::move(model));
    }
    return models;
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

struct Reference {
    bool ok = false;
    QString output;
    std::vector<std::int64_t> offsets;
};

Reference runDemucs(const QString& source, const QString& outputBase, int shifts, const QString& twoStems,
                    const QString& work)
{
    const QString offsetsFile = QDir(work).filePath(QStringLiteral("offsets.txt"));
    QStringList args{QStringLiteral(VELMO_TESTS_DIR "/native/demucs_reference.py"),
                     offsetsFile,
                     QStringLiteral("--"),
                     QStringLiteral("-n"),
                     QStringLiteral("htdemucs_ft"),
                     QStringLiteral("--float32"),
                     QStringLiteral("--clip-mode"),
                     QStringLiteral("clamp"),
                     QStringLiteral("--shifts"),
                     QString::number(shifts)};
    if (!twoStems.isEmpty())
        args << QStringLiteral("--two-stems") << twoStems;
    args << QStringLiteral("-o") << outputBase << source;
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(test::enginePython(), args);
    Reference reference;
    reference.ok =
        python.waitForFinished(600000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
    reference.output = QString::fromLocal8Bit(python.readAll().right(3000));
    for (const QByteArray& line : test::readFile(offsetsFile).split('\n')) {
        if (!line.isEmpty())
            reference.offsets.push_back(line.toLongLong());
    }
    return reference;
}

} // namespace

class TestNativeSeparator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void matchesDemucs_data();
    void matchesDemucs();
    void sideBySideGivesTheSameBytes_data();
    void sideBySideGivesTheSameBytes();
    void silentSourceGivesSilentStems();
    void stoppedFileLeavesNoSongFolder_data();
    void stoppedFileLeavesNoSongFolder();
    void fullDiskLeavesNoSongFolder_data();
    void fullDiskLeavesNoSongFolder();
    void oneNetworkHeldAtATime_data();
    void oneNetworkHeldAtATime();
    void oneNetworkOfEverySourceGivesTheSpecialistsStems_data();
    void oneNetworkOfEverySourceGivesTheSpecialistsStems();
    void onlyTheSelectedStemsNetworksRun_data();
    void onlyTheSelectedStemsNetworksRun();
};

namespace {

// The stems `separator` writes for `job` into `out`, by file name.
std::map<QString, QByteArray> stemsOf(NativeSeparator& separator, NativeJob job, const QString& out)
{
    job.songFolder = _get_demucs_dir(job.filepath, out);
    separator.separate(job, {});
    std::map<QString, QByteArray> stems;
    for (const QString& name : entries(job.songFolder))
        stems[name] = test::readFile(QDir(job.songFolder).filePath(name));
    return stems;
}

} // namespace

// A model that is a bag of its own computes every source in one network: where its
// sources are what the specialists compute, its stems are theirs, byte for byte
// (no shifts, so that neither draws an offset the other does not).
void TestNativeSeparator::oneNetworkOfEverySourceGivesTheSpecialistsStems_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("twoStems");
    QTest::newRow("htdemucs") << QStringLiteral("htdemucs") << QString();
    QTest::newRow("htdemucs, two stems") << QStringLiteral("htdemucs") << QStringLiteral("vocals");
    QTest::newRow("htdemucs_6s") << QStringLiteral("htdemucs_6s") << QString();
}

void TestNativeSeparator::oneNetworkOfEverySourceGivesTheSpecialistsStems()
{
    QFETCH(QString, model);
    QFETCH(QString, twoStems);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString source = work.filePath(QStringLiteral("song.wav"));
    QVERIFY(test::makeTwoVoiceSource(source, 12.0, 44100, {}));
    const ModelDescription description = *modelNamed(model);
    NativeSeparator specialists(scalingNetworks());
    std::vector<std::unique_ptr<SegmentNetwork>> one;
    one.push_back(test::ScalingNetwork::ofEverySource(static_cast<std::size_t>(description.sources.size())));
    NativeSeparator single(std::move(one), {}, description);

    const NativeJob job{source, {}, 0, twoStems};
    const std::map<QString, QByteArray> expected = stemsOf(specialists, job, work.filePath(QStringLiteral("bag")));
    const std::map<QString, QByteArray> stems = stemsOf(single, job, work.filePath(QStringLiteral("one")));
    if (description.sources.size() == 4) {
        QVERIFY(stems == expected);
        return;
    }
    // Six sources: the four the specialists give, then guitar and piano.
    QCOMPARE(stems.size(), std::size_t{6});
    for (const auto& [name, bytes] : expected)
        QVERIFY2(stems.count(name) == 1 && stems.at(name) == bytes, qPrintable(name));
    QVERIFY(stems.count(QStringLiteral("guitar.wav")) == 1 && stems.count(QStringLiteral("piano.wav")) == 1);
    QVERIFY(stems.at(QStringLiteral("guitar.wav")) != stems.at(QStringLiteral("piano.wav")));
}

// Only the stems asked for, from only the networks that weigh in on them: the others
// never run, and the stems are those a full run gives.
void TestNativeSeparator::onlyTheSelectedStemsNetworksRun_data()
{
    QTest::addColumn<QStringList>("only");
    QTest::addColumn<QList<int>>("running");
    QTest::newRow("vocals: a quarter") << QStringList{QStringLiteral("vocals")} << QList<int>{3};
    QTest::newRow("vocals and drums: half")
        << QStringList{QStringLiteral("vocals"), QStringLiteral("drums")} << QList<int>{0, 3};
}

void TestNativeSeparator::onlyTheSelectedStemsNetworksRun()
{
    QFETCH(QStringList, only);
    QFETCH(QList<int>, running);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString source = work.filePath(QStringLiteral("song.wav"));
    QVERIFY(test::makeTwoVoiceSource(source, 12.0, 44100, {}));
    NativeSeparator full(scalingNetworks());
    const std::map<QString, QByteArray> all = stemsOf(full, {source, {}, 0, {}}, work.filePath(QStringLiteral("all")));

    std::vector<test::ScalingNetwork*> networks;
    NativeSeparator separator(scalingNetworks(&networks));
    NativeJob job{source, {}, 0, {}};
    job.onlyStems = only;
    const std::map<QString, QByteArray> stems = stemsOf(separator, job, work.filePath(QStringLiteral("only")));
    QCOMPARE(stems.size(), static_cast<std::size_t>(only.size()));
    for (const QString& stem : only)
        QVERIFY2(stems.at(stemFileName(stem)) == all.at(stemFileName(stem)), qPrintable(stem));
    for (int m = 0; m < 4; ++m)
        QVERIFY2((networks[static_cast<std::size_t>(m)]->runs() > 0) == running.contains(m),
                 qPrintable(QString::number(m)));
}

void TestNativeSeparator::matchesDemucs_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QStringList>("encoding");
    QTest::addColumn<int>("shifts");
    QTest::addColumn<QString>("twoStems");

    const QStringList stereo16{QStringLiteral("-ar"), QStringLiteral("44100"), QStringLiteral("-c:a"),
                               QStringLiteral("pcm_s16le")};
    QTest::newRow("stereo 44.1 kHz 16-bit, 20 s, two shifts") << 20.0 << stereo16 << 2 << QString();
    QTest::newRow("mono 48 kHz") << 9.0 << QStringList{QStringLiteral("-ac"), QStringLiteral("1")} << 1 << QString();
    QTest::newRow("8-bit 22.05 kHz") << 9.0
                                     << QStringList{QStringLiteral("-ar"), QStringLiteral("22050"),
                                                    QStringLiteral("-c:a"), QStringLiteral("pcm_u8")}
                                     << 1 << QString();
    QTest::newRow("three channels, FLAC")
        << 7.0
        << QStringList{QStringLiteral("-af"), QStringLiteral("pan=3c|c0=c0|c1=c1|c2=c0"), QStringLiteral("-c:a"),
                       QStringLiteral("flac")}
        << 1 << QString();
    QTest::newRow("MP3") << 6.0 << QStringList{QStringLiteral("-c:a"), QStringLiteral("libmp3lame")} << 1 << QString();
    QTest::newRow("AIFF") << 6.0 << QStringList{QStringLiteral("-ar"), QStringLiteral("44100")} << 1 << QString();
    QTest::newRow("two stems, shorter than a segment") << 3.0 << stereo16 << 3 << QStringLiteral("vocals");
    QTest::newRow("no shifts") << 9.0 << stereo16 << 0 << QString();
}

void TestNativeSeparator::matchesDemucs()
{
    QFETCH(double, seconds);
    QFETCH(QStringList, encoding);
    QFETCH(int, shifts);
    QFETCH(QString, twoStems);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    // The container follows the row's name: "FLAC", "MP3", "AIFF", else WAV.
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    QString extension = QStringLiteral("wav");
    for (const QString& kind : {QStringLiteral("FLAC"), QStringLiteral("MP3"), QStringLiteral("AIFF")}) {
        if (tag.contains(kind))
            extension = kind.toLower();
    }
    const QString source = work.filePath(QStringLiteral("my.song.") + extension);
    QVERIFY(test::makeTwoVoiceSource(source, seconds, 48000, encoding));

    const QString theirs = work.filePath(QStringLiteral("demucs"));
    const Reference reference = runDemucs(source, theirs, shifts, twoStems, work.path());
    QVERIFY2(reference.ok, qPrintable(reference.output));
    QCOMPARE(reference.offsets.size(), static_cast<std::size_t>(4 * shifts));

    std::size_t drawn = 0;
    NativeSeparatorOptions options;
    options.shiftOffset = [&] { return reference.offsets.at(drawn++); };
    NativeSeparator separator(scalingNetworks(), options);
    struct Report {
        int pass;
        int passes;
        int pct;
    };
    std::vector<Report> reports;
    const QString ours = work.filePath(QStringLiteral("native"));
    separator.separate({source, _get_demucs_dir(source, ours), shifts, twoStems}, [&](int pass, int passes, int pct) {
        reports.push_back({pass, passes, pct});
    });
    QCOMPARE(drawn, reference.offsets.size());

    const QString song = QStringLiteral("htdemucs_ft/my.song");
    const QStringList expected = entries(QDir(theirs).filePath(song));
    QCOMPARE(entries(QDir(ours).filePath(song)), expected);
    QCOMPARE(expected.size(), twoStems.isEmpty() ? 4 : 2);
    for (const QString& stem : expected) {
        QString why;
        const double difference = test::largestWavDifference(QDir(ours).filePath(song + u'/' + stem),
                                                             QDir(theirs).filePath(song + u'/' + stem), &why);
        qInfo("%s: largest difference %.3g", qPrintable(stem), difference);
        QVERIFY2(difference <= 1e-4, qPrintable(QStringLiteral("%1: %2 %3").arg(stem).arg(difference).arg(why)));
    }

    // Progress: the batch's passes, monotone, from nothing to all.
    QVERIFY(reports.size() > 2);
    const int passes = 4 * std::max(shifts, 1);
    QCOMPARE(reports.front().pass, 0);
    QCOMPARE(reports.front().pct, 0);
    QCOMPARE(reports.back().pass, passes - 1);
    QCOMPARE(reports.back().pct, 100);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        QCOMPARE(reports[i].passes, passes);
        QVERIFY(reports[i].pct >= 0 && reports[i].pct <= 100);
        if (i > 0)
            QVERIFY(reports[i].pass * 100 + reports[i].pct >= reports[i - 1].pass * 100 + reports[i - 1].pct);
    }
}

void TestNativeSeparator::sideBySideGivesTheSameBytes_data()
{
    QTest::addColumn<int>("sideBySide");
    QTest::addColumn<QString>("twoStems");
    // 20 s at two shifts: eight segments a sub-model, in groups of 2 or 3 (the last short).
    QTest::newRow("two at once") << 2 << QString();
    QTest::newRow("three at once, two stems") << 3 << QStringLiteral("vocals");
}

void TestNativeSeparator::sideBySideGivesTheSameBytes()
{
    QFETCH(int, sideBySide);
    QFETCH(QString, twoStems);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString source = work.filePath(QStringLiteral("song.wav"));
    QVERIFY(test::makeTwoVoiceSource(source, 20.0, 44100, {}));
    NativeSeparatorOptions options;
    options.shiftSeed = 7;
    std::map<int, std::map<QString, QByteArray>> stems;
    for (const int runs : {1, sideBySide}) {
        const QString outputBase = work.filePath(QStringLiteral("out%1").arg(runs));
        NativeSeparator separator(scalingNetworks(nullptr, static_cast<std::size_t>(runs)), options);
        int lastPass = -1;
        int lastPct = 0;
        separator.separate({source, _get_demucs_dir(source, outputBase), 2, twoStems}, [&](int pass, int, int pct) {
            QVERIFY(pass * 100 + pct >= lastPass * 100 + lastPct);
            lastPass = pass;
            lastPct = pct;
        });
        const QString song = _get_demucs_dir(source, outputBase);
        for (const QString& name : entries(song))
            stems[runs][name] = test::readFile(QDir(song).filePath(name));
    }
    QCOMPARE(stems[sideBySide].size(), twoStems.isEmpty() ? std::size_t{4} : std::size_t{2});
    for (const auto& [name, bytes] : stems[1]) {
        QVERIFY2(stems[sideBySide].count(name) == 1, qPrintable(name));
        QVERIFY2(stems[sideBySide][name] == bytes, qPrintable(name));
    }
}

void TestNativeSeparator::silentSourceGivesSilentStems()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString source = work.filePath(QStringLiteral("quiet.wav"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("anullsrc=r=44100:cl=stereo"), QStringLiteral("-t"), QStringLiteral("4"), source});
    QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);

    NativeSeparator separator(scalingNetworks());
    separator.separate({source, _get_demucs_dir(source, work.path()), 2, {}}, {});
    const QString song = work.filePath(QStringLiteral("htdemucs_ft/quiet"));
    QCOMPARE(entries(song), (QStringList{QStringLiteral("bass.wav"), QStringLiteral("drums.wav"),
                                         QStringLiteral("other.wav"), QStringLiteral("vocals.wav")}));
    for (const QString& stem : entries(song)) {
        const QByteArray bytes = test::readFile(QDir(song).filePath(stem));
        QCOMPARE(bytes.size(), test::FLOAT_WAV_HEADER + 4 * 44100 * 2 * 4);
        QCOMPARE(bytes.mid(test::FLOAT_WAV_HEADER), QByteArray(bytes.size() - test::FLOAT_WAV_HEADER, '\0'));
    }
}

void TestNativeSeparator::stoppedFileLeavesNoSongFolder_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("cancels");
    QTest::addColumn<int>("sideBySide");
    QTest::newRow("cancel while a network runs") << QStringLiteral("stall") << true << 1;
    QTest::newRow("cancel while two segments run") << QStringLiteral("stall") << true << 2;
    QTest::newRow("cancel from a progress report") << QStringLiteral("report") << true << 1;
    QTest::newRow("a network fails") << QStringLiteral("fail") << false << 1;
    QTest::newRow("one of two segments fails") << QStringLiteral("fail") << false << 2;
    QTest::newRow("a file that is no audio") << QStringLiteral("garbage") << false << 1;
}

void TestNativeSeparator::stoppedFileLeavesNoSongFolder()
{
    QFETCH(QString, how);
    QFETCH(bool, cancels);
    QFETCH(int, sideBySide);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString source = work.filePath(QStringLiteral("song.wav"));
    if (how == QStringLiteral("garbage"))
        QVERIFY(test::writeFile(source, QByteArray(100000, 'x')));
    else
        QVERIFY(test::writeToneWav(source, 30));
    const QString outputBase = work.filePath(QStringLiteral("out"));

    std::vector<test::ScalingNetwork*> networks;
    NativeSeparator separator(scalingNetworks(&networks, static_cast<std::size_t>(sideBySide)));
    networks[1]->stallAtRun(how == QStringLiteral("stall") ? 2 : 0);
    networks[2]->failAtRun(how == QStringLiteral("fail") ? 3 : 0);
    std::stop_source stop;
    int reports = 0;
    bool cancelled = false;
    std::optional<Failure> failure;
    std::thread worker([&] {
        try {
            separator.separate(
                {source, _get_demucs_dir(source, outputBase), 2, {}},
                [&](int, int, int) {
                    if (how == QStringLiteral("report") && ++reports == 3)
                        stop.request_stop();
                },
                stop.get_token());
        } catch (const CancelledByUser&) {
            cancelled = true;
        } catch (const Failure& f) {
            failure = f;
        }
    });
    if (how == QStringLiteral("stall")) {
        networks[1]->waitUntilStalled();
        QVERIFY(QFileInfo::exists(QDir(outputBase).filePath(QStringLiteral("htdemucs_ft/song"))));
        stop.request_stop();
    }
    worker.join();
    QCOMPARE(cancelled, cancels);
    QCOMPARE(failure.has_value(), !cancels);
    if (how == QStringLiteral("garbage"))
        QCOMPARE(failure->kind(), QStringLiteral("AudioError"));
    QVERIFY(!QFileInfo::exists(QDir(outputBase).filePath(QStringLiteral("htdemucs_ft"))));
    // The decoder's ffmpeg ended with the file.
    QCOMPARE(test::readFile(QStringLiteral("/proc/self/task/%1/children").arg(::gettid())).trimmed(), QByteArray());
    if (!cancels)
        return;

    // A call under the same stop ends at once; one under a new stop separates.
    QVERIFY_THROWS_EXCEPTION(CancelledByUser, separator.separate({source, _get_demucs_dir(source, outputBase), 1, {}},
                                                                 {}, stop.get_token()));
    networks[1]->stallAtRun(0);
    separator.separate({source, _get_demucs_dir(source, outputBase), 1, {}}, {}, std::stop_source().get_token());
    QCOMPARE(entries(QDir(outputBase).filePath(QStringLiteral("htdemucs_ft/song"))).size(), 4);
}

void TestNativeSeparator::fullDiskLeavesNoSongFolder_data()
{
    QTest::addColumn<bool>("engineFolderExisted");
    QTest::newRow("engine folder made here") << false;
    QTest::newRow("engine folder there before") << true;
}

void TestNativeSeparator::fullDiskLeavesNoSongFolder()
{
    QFETCH(bool, engineFolderExisted);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString source = work.filePath(QStringLiteral("song.wav"));
    QVERIFY(test::writeToneWav(source, 12));
    // A file system of 2 MiB: the four stems need 16.
    const QString disk = work.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(disk));
    if (::mount("velmo-test", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=2m") != 0)
        QSKIP("mounting a small file system needs root");
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(disk)};
    if (engineFolderExisted)
        QVERIFY(QDir(disk).mkpath(QStringLiteral("htdemucs_ft")));

    NativeSeparator separator(scalingNetworks());
    try {
        separator.separate({source, _get_demucs_dir(source, disk), 1, {}}, {});
        QFAIL("a full disk went unnoticed");
    } catch (const Failure& failure) {
        QCOMPARE(failure.kind(), QStringLiteral("OSError"));
        QVERIFY2(failure.message().contains(QStringLiteral("No space left on device")), qPrintable(failure.message()));
    }
    QCOMPARE(entries(disk), engineFolderExisted ? QStringList{QStringLiteral("htdemucs_ft")} : QStringList());
    if (engineFolderExisted)
        QCOMPARE(entries(QDir(disk).filePath(QStringLiteral("htdemucs_ft"))), QStringList());
}

void TestNativeSeparator::oneNetworkHeldAtATime_data()
{
    QTest::addColumn<bool>("stopFirst");
    QTest::newRow("two files of two blocks") << false;
    QTest::newRow("a file stopped in a turn, then one") << true;
}

void TestNativeSeparator::oneNetworkHeldAtATime()
{
    QFETCH(bool, stopFirst);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    // Two blocks of rounds: the networks take turns twice in each file.
    const QString source = work.filePath(QStringLiteral("song.wav"));
    QVERIFY(test::writeToneWav(source, 100));
    const QString outputBase = work.filePath(QStringLiteral("out"));

    test::NetworkLedger ledger;
    std::vector<test::ScalingNetwork*> networks;
    NativeSeparator separator(scalingNetworks(&networks));
    // As the bag comes: the network the separator starts with compiled, the others not.
    for (std::size_t m = 0; m < networks.size(); ++m)
        networks[m]->keepLedger(&ledger, m + 1 == networks.size());
    const auto heldNow = [&] {
        std::lock_guard lock(ledger.mutex);
        return ledger.held.size();
    };

    if (stopFirst) {
        // Stopped in network 2's turn; the next file starts with network 0.
        networks[2]->stallAtRun(2);
        std::stop_source stop;
        bool cancelled = false;
        std::thread worker([&] {
            try {
                separator.separate({source, _get_demucs_dir(source, outputBase), 1, {}}, {}, stop.get_token());
            } catch (const CancelledByUser&) {
                cancelled = true;
            }
        });
        networks[2]->waitUntilStalled();
        stop.request_stop();
        worker.join();
        QVERIFY(cancelled);
        networks[2]->stallAtRun(0);
    }
    for (int file = 0; file < 2; ++file) {
        separator.separate({source, _get_demucs_dir(source, outputBase), 1, {}}, {});
        QCOMPARE(entries(QDir(outputBase).filePath(QStringLiteral("htdemucs_ft/song"))).size(), 4);
        // Between files only the network the next one starts with stays.
        QCOMPARE(heldNow(), std::size_t{1});
    }
    for (const test::ScalingNetwork* network : networks)
        QVERIFY(network->runs() > 0);
    // Each network gave its memory back before the next one's turn.
    QCOMPARE(ledger.mostHeld, std::size_t{1});
}

QTEST_GUILESS_MAIN(TestNativeSeparator)
#include "tst_nativeseparator.moc"
