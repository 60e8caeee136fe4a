// Turning the placed stems into the files the user asked for, with the real
// ffmpeg: the complement's name, the sample-exact mix of the rest stems, and
// which failures end the step quietly and which fail the file.

#include "core/common/failure.h"
#include "core/output/stemcombination.h"
#include "core/startup/ffmpeglocator.h"
#include "core/startup/runconfig.h"
#include "support/testsupport.h"
#include "wavbuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <thread>

using namespace velmo;
using namespace velmo::test;

namespace {

// The order matters: it sets each stem's length and random seed below, and it is the order in
// which the tests expect rest stems and file names, however the user's selection was ordered.
const QStringList ALL_STEMS = {QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("bass"),
                               QStringLiteral("other")};

// Stems of different lengths, so the mix must last as long as the longest.
int framesOf(const QString& stem)
{
    // Gives 300 for vocals, 397 for drums, 494 for bass and 591 for other.
    return 300 + 97 * static_cast<int>(ALL_STEMS.indexOf(stem));
}

std::vector<float> samplesOf(const QString& stem)
{
    // Seeds 11 to 14, one per stem. The tests rely on getting the same samples on each call: once
    // when the stem is written and again when the expected sum is worked out.
    return randomSamples(framesOf(stem), static_cast<unsigned>(ALL_STEMS.indexOf(stem)) + 11);
}

// The sum of the stems in the given order, in 32-bit floats, padded with
// silence to the longest.
std::vector<float> sumOf(const QStringList& stems)
{
    std::vector<float> sum;
    for (const QString& stem : stems) {
        const std::vector<float> samples = samplesOf(stem);
        // The max keeps a shorter stem from cutting the sum: after other (591), adding vocals
        // (300) leaves the length alone and adds only to the front part.
        sum.resize(std::max(sum.size(), samples.size()), 0.0f);
        for (size_t i = 0; i < samples.size(); ++i)
            sum[i] += samples[i];
    }
    return sum;
}

// A stem file as placement leaves it: the audio with a source's list chunk after it.
QByteArray placedStem(const QString& stem)
{
    QByteArray bytes = floatWav(samplesOf(stem)) + infoList("Source", "Artist");
    // The list chunk was added after the header was made, so the RIFF size at offset 4 is set
    // again to cover everything after the first 8 bytes.
    bytes.replace(4, 4, le32(static_cast<quint32>(bytes.size() - 8)));
    return bytes;
}

QStringList names(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list << QString::fromUtf8(item);
    return list;
}

// Also handed to _merge_rest as the lookup function itself, so the search runs when the mix asks
// for it and not before.
QString realFfmpeg()
{
    return _find_ffmpeg(RunConfig::development(QCoreApplication::applicationDirPath()));
}

} // namespace

// Each test, and each data row, starts from an empty m_dir that init has prepared, so tests may
// leave files behind and do not depend on each other's order. The merge tests use the real ffmpeg
// where the audio counts, and a small shell script in its place where the handling of the process
// counts.
class TestStemCombination : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void filesOfASelection_data();
    void filesOfASelection();
    void renamesTheComplement_data();
    void renamesTheComplement();
    void renameWithoutComplementChangesNothing();
    void renameOntoAFolderFailsTheFile();

    void mixesTheRestStems_data();
    void mixesTheRestStems();
    void mixWorksUnderAwkwardPaths_data();
    void mixWorksUnderAwkwardPaths();
    void mixRunsOnTheBatchWorkerThread();
    void missingRestStemChangesNothing();
    void missingFfmpegEndsQuietly_data();
    void missingFfmpegEndsQuietly();
    void failingFfmpegEndsQuietly();
    void mixerArgumentsAndInput();
    void ffmpegLeavingNoMixKeepsTheRestStems();
    void restStemGoneDuringTheMixEndsQuietly();
    void ffmpegThatCannotRunFailsTheFile_data();
    void ffmpegThatCannotRunFailsTheFile();
    void ffmpegThatCannotStartFailsTheFile();
    void ffmpegOutputIsDrainedAndDropped();
    void ffmpegIsLookedUpForEveryMix();
    void refusedDeletionFailsTheFile();

private:
    QString finalDir() const { return m_dir.filePath(QStringLiteral("velmo/song")); }
    // A stand-in for ffmpeg that runs the given shell lines and exits 0.
    QString fakeFfmpeg(const QByteArray& lines) const;
    // A failed check in here returns from this helper only, because QVERIFY is a plain return; the
    // calling test carries on with its next line.
    void placeStems(const QString& dir, const QStringList& stems);

    QTemporaryDir m_dir;
    QString m_savedCwd;
};

// When this fails, Qt Test runs none of the tests, so a machine without ffmpeg gives one clear
// message instead of many failed mixes.
void TestStemCombination::initTestCase()
{
    QVERIFY2(QFileInfo(realFfmpeg()).isExecutable(), "Debian's ffmpeg is not installed");
}

void TestStemCombination::init()
{
    QVERIFY(m_dir.isValid());
    // Removes the temporary folder itself along with its contents; the mkpath on the next line
    // brings it back at the same path, together with velmo/song.
    QVERIFY(QDir(m_dir.path()).removeRecursively());
    QVERIFY(QDir().mkpath(finalDir()));
    m_savedCwd = QDir::currentPath();
}

void TestStemCombination::cleanup()
{
    // Runs after a failed test too, so the working directory changed by mixWorksUnderAwkwardPaths
    // never reaches the next test.
    QDir::setCurrent(m_savedCwd);
}

void TestStemCombination::placeStems(const QString& dir, const QStringList& stems)
{
    QVERIFY(QDir().mkpath(dir));
    for (const QString& stem : stems)
        QVERIFY(writeFile(QDir(dir).filePath(stem + QStringLiteral(".wav")), placedStem(stem)));
}

// What each selection leaves out and the files it ends with: the rest is named
// "other.wav" unless "other" itself was chosen, and there is none for no stem or all four.
void TestStemCombination::filesOfASelection_data()
{
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QStringList>("rest");
    QTest::addColumn<QStringList>("files");
    QTest::addRow("none") << QStringList() << ALL_STEMS << QStringList();
    QTest::addRow("vocals") << names({"vocals"}) << names({"drums", "bass", "other"})
                            << names({"vocals.wav", "other.wav"});
    QTest::addRow("other") << names({"other"}) << names({"vocals", "drums", "bass"})
                           << names({"other.wav", "rest.wav"});
    // The selection is given backwards on purpose: both results must come out in the order of
    // ALL_STEMS, with the file of the rest last.
    QTest::addRow("two, out of order") << names({"bass", "vocals"}) << names({"drums", "other"})
                                       << names({"vocals.wav", "bass.wav", "other.wav"});
    // The only stem left out is bass, yet its file is called rest.wav, as other.wav is already
    // taken by the chosen stem.
    QTest::addRow("three with other") << names({"other", "drums", "vocals"}) << names({"bass"})
                                      << names({"vocals.wav", "drums.wav", "other.wav", "rest.wav"});
    QTest::addRow("all four") << ALL_STEMS << QStringList()
                              << names({"vocals.wav", "drums.wav", "bass.wav", "other.wav"});
}

void TestStemCombination::filesOfASelection()
{
    QFETCH(QStringList, selected);
    QFETCH(QStringList, rest);
    QFETCH(QStringList, files);
    QCOMPARE(restStems(selected), rest);
    QCOMPARE(finalStemFiles(selected), files);
}

void TestStemCombination::renamesTheComplement_data()
{
    QTest::addColumn<QString>("stem");
    QTest::addColumn<QString>("target");
    QTest::newRow("vocals") << "vocals"
                            << "other.wav";
    QTest::newRow("drums") << "drums"
                           << "other.wav";
    QTest::newRow("bass") << "bass"
                          << "other.wav";
    QTest::newRow("other") << "other"
                           << "rest.wav";
}

void TestStemCombination::renamesTheComplement()
{
    QFETCH(QString, stem);
    QFETCH(QString, target);
    const QDir dir(finalDir());
    const QByteArray selected = placedStem(stem);
    // The extra bytes at the end make the complement differ from the selected stem even in the
    // drums row, where both start from the same audio. Without them a mix-up of the two files
    // would go unseen there.
    const QByteArray complement = placedStem(QStringLiteral("drums")) + "complement";
    QVERIFY(writeFile(dir.filePath(stem + QStringLiteral(".wav")), selected));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("no_") + stem + QStringLiteral(".wav")), complement));
    // Left by an earlier run: the target is replaced, the rest stays.
    QVERIFY(writeFile(dir.filePath(target), "earlier"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("keep.txt")), "mine"));

    _rename_two_stems(finalDir(), stem);

    // The list has no "no_" file in it, so a copy that left the complement behind would fail. It
    // is sorted because entryList returns the names sorted.
    QStringList expected{stem + QStringLiteral(".wav"), target, QStringLiteral("keep.txt")};
    expected.sort();
    QCOMPARE(dir.entryList(QDir::Files), expected);
    QCOMPARE(readFile(dir.filePath(target)), complement);
    QCOMPARE(readFile(dir.filePath(stem + QStringLiteral(".wav"))), selected);
}

void TestStemCombination::renameWithoutComplementChangesNothing()
{
    // There is no no_vocals.wav here, while other.wav, the name the complement would get, does
    // exist. It must survive: the target may only be given up when there is something to replace
    // it.
    placeStems(finalDir(), {QStringLiteral("vocals"), QStringLiteral("other")});
    const QStringList before = folderListing(finalDir());
    _rename_two_stems(finalDir(), QStringLiteral("vocals"));
    QCOMPARE(folderListing(finalDir()), before);
}

void TestStemCombination::renameOntoAFolderFailsTheFile()
{
    const QDir dir(finalDir());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("no_other.wav")), "complement"));
    // A folder under the target name makes the replacement impossible, which is the simplest way
    // to have the file system refuse it.
    QVERIFY(dir.mkdir(QStringLiteral("rest.wav")));
    try {
        _rename_two_stems(finalDir(), QStringLiteral("other"));
        QFAIL("renaming onto a folder succeeded");
    } catch (const Failure& failure) {
        QCOMPARE(failure.kind(), QStringLiteral("IsADirectoryError"));
        QCOMPARE(failure.message(),
                 QStringLiteral("[Errno 21] Is a directory: '%1'").arg(dir.filePath(QStringLiteral("rest.wav"))));
    }
    // The failure must not cost the user the audio: the complement is still there under its first
    // name.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("no_other.wav"))), QByteArray("complement"));
}

void TestStemCombination::mixesTheRestStems_data()
{
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QStringList>("rest");
    QTest::addColumn<QString>("target");
    QTest::newRow("vocals and drums") << names({"vocals", "drums"}) << names({"bass", "other"}) << "other.wav";
    QTest::newRow("vocals and other") << names({"vocals", "other"}) << names({"drums", "bass"}) << "rest.wav";
    QTest::newRow("drums and bass") << names({"drums", "bass"}) << names({"vocals", "other"}) << "other.wav";
    // Here the single rest stem and the target are both other.wav, so the mix has to be finished
    // under another name before it can take the place of its own input.
    QTest::newRow("vocals, drums, bass: other alone passes through")
        << names({"vocals", "drums", "bass"}) << names({"other"}) << "other.wav";
    QTest::newRow("vocals, drums, other") << names({"vocals", "drums", "other"}) << names({"bass"}) << "rest.wav";
}

void TestStemCombination::mixesTheRestStems()
{
    QFETCH(QStringList, selected);
    QFETCH(QStringList, rest);
    QFETCH(QString, target);
    const QDir dir(finalDir());
    placeStems(finalDir(), ALL_STEMS);
    // Earlier runs: an old complement is replaced, a stale merge is overwritten,
    // a file of another name stays.
    if (!rest.contains(target.chopped(4)))
        QVERIFY(writeFile(dir.filePath(target), "earlier complement"));
    // The mix is written under this name first, so a file left there by a broken run must neither
    // stop ffmpeg nor end up in the result.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("_other_merged.wav")), "stale merge"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("keep.txt")), "mine"));

    _merge_rest(finalDir(), selected, realFfmpeg);

    QStringList expected{target, QStringLiteral("keep.txt")};
    for (const QString& stem : selected)
        expected << stem + QStringLiteral(".wav");
    expected.removeDuplicates();
    expected.sort();
    // An exact listing also proves that the rest stems and the temporary _other_merged.wav are
    // gone, which the checks on single files below would not show.
    QCOMPARE(dir.entryList(QDir::Files), expected);
    for (const QString& stem : selected) {
        if (stem + QStringLiteral(".wav") != target)
            QCOMPARE(readFile(dir.filePath(stem + QStringLiteral(".wav"))), placedStem(stem));
    }
    QCOMPARE(readFile(dir.filePath(QStringLiteral("keep.txt"))), QByteArray("mine"));

    const std::vector<float> mixed = readFloatSamples(dir.filePath(target));
    const std::vector<float> expectedSum = sumOf(rest);
    // Must come before std::equal, which takes only the start of the second range and would read
    // past its end if the mix were longer. For vocals and drums the rest is bass (494) and other
    // (591), so the sum has the longer length.
    QCOMPARE(mixed.size(), expectedSum.size());
    QVERIFY(std::equal(mixed.begin(), mixed.end(), expectedSum.begin()));
    // The mix is ffmpeg's alone: nothing is appended after its audio.
    QCOMPARE(chunkIds(readFile(dir.filePath(target))).last(), QByteArray("data"));
}

// A relative path that starts with a dash would look like an option to ffmpeg, and one that starts
// with "pipe:" like a protocol instead of a file.
void TestStemCombination::mixWorksUnderAwkwardPaths_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("spaces, quotes, unicode") << QStringLiteral("my 'music' \"live\" \u00e9\u266b/velmo/song");
    QTest::newRow("leading dash") << QStringLiteral("-y/velmo/-i");
    QTest::newRow("looks like a protocol") << QStringLiteral("pipe:1/velmo/song");
}

// The folder is given relative to the working directory, as an output text
// entered by the user would be.
void TestStemCombination::mixWorksUnderAwkwardPaths()
{
    QFETCH(QString, folder);
    // Makes the relative folder resolve inside m_dir. The results are then read through the full
    // path, so the mix must have landed in that very folder.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    placeStems(folder, ALL_STEMS);

    _merge_rest(folder, {QStringLiteral("vocals"), QStringLiteral("other")}, realFfmpeg);

    const QDir dir(m_dir.filePath(folder));
    QCOMPARE(dir.entryList(QDir::Files),
             (QStringList{QStringLiteral("other.wav"), QStringLiteral("rest.wav"), QStringLiteral("vocals.wav")}));
    const std::vector<float> mixed = readFloatSamples(dir.filePath(QStringLiteral("rest.wav")));
    const std::vector<float> expected = sumOf({QStringLiteral("drums"), QStringLiteral("bass")});
    QVERIFY(mixed == expected);
}

// The batch worker is a plain thread without an event loop.
void TestStemCombination::mixRunsOnTheBatchWorkerThread()
{
    placeStems(finalDir(), ALL_STEMS);
    std::thread worker([this] {
        _merge_rest(finalDir(), {QStringLiteral("vocals"), QStringLiteral("drums")}, realFfmpeg);
    });
    // Joined before anything is read, so the checks run on the test's own thread and see the
    // finished files.
    worker.join();
    QVERIFY(readFloatSamples(QDir(finalDir()).filePath(QStringLiteral("other.wav"))) ==
            sumOf({QStringLiteral("bass"), QStringLiteral("other")}));
}

void TestStemCombination::missingRestStemChangesNothing()
{
    // With vocals and drums selected the rest is bass and other, and other.wav is the one that is
    // not there.
    placeStems(finalDir(), {QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("bass")});
    const QStringList before = folderListing(finalDir());
    int asked = 0;
    _merge_rest(finalDir(), {QStringLiteral("vocals"), QStringLiteral("drums")}, [&asked] {
        ++asked;
        return realFfmpeg();
    });
    QCOMPARE(folderListing(finalDir()), before);
    // The stems are looked for first: with one missing, ffmpeg is not even searched for.
    QCOMPARE(asked, 0);
}

// An ffmpeg that does not exist is no error, whether it is given as a bare name or as a path. One
// that exists but cannot be run is treated differently, see ffmpegThatCannotRunFailsTheFile.
void TestStemCombination::missingFfmpegEndsQuietly_data()
{
    QTest::addColumn<QString>("ffmpeg");
    QTest::newRow("bare name found nowhere") << "velmo-test-no-such-ffmpeg";
    QTest::newRow("path to nothing") << "/nonexistent/ffmpeg";
}

void TestStemCombination::missingFfmpegEndsQuietly()
{
    QFETCH(QString, ffmpeg);
    placeStems(finalDir(), ALL_STEMS);
    const QStringList before = folderListing(finalDir());
    _merge_rest(finalDir(), {QStringLiteral("vocals"), QStringLiteral("drums")}, [ffmpeg] { return ffmpeg; });
    QCOMPARE(folderListing(finalDir()), before);
}

void TestStemCombination::failingFfmpegEndsQuietly()
{
    placeStems(finalDir(), ALL_STEMS);
    // Not audio: ffmpeg gives up with a non-zero exit code.
    QVERIFY(writeFile(QDir(finalDir()).filePath(QStringLiteral("bass.wav")), "no audio here"));
    // Taken after bass.wav was overwritten, so the broken stem belongs to the state that must be
    // kept.
    const QStringList before = folderListing(finalDir());

    _merge_rest(finalDir(), {QStringLiteral("vocals"), QStringLiteral("drums")}, realFfmpeg);

    // Whatever ffmpeg wrote before it gave up is gone; everything else is as it was.
    QCOMPARE(folderListing(finalDir()), before);
}

// The mixer gets exactly the argument vector below, and an empty standard input
// instead of ours, so it can never wait for a key.
void TestStemCombination::mixerArgumentsAndInput()
{
    placeStems(finalDir(), ALL_STEMS);
    const QString record = m_dir.filePath(QStringLiteral("mixer.record"));
    // The script writes its arguments to the record, one per line, then adds what its standard
    // input is linked to. The empty loop "for last" runs over the arguments and leaves the final
    // one, the output path, in $last; a few bytes are written there so that the merge finds a mix.
    const QString fake =
        fakeFfmpeg("printf '%s\\n' \"$@\" > '" + QFile::encodeName(record) + "'\nreadlink /proc/$$/fd/0 >> '" +
                   QFile::encodeName(record) + "'\nfor last; do :; done\nprintf mix > \"$last\"");
    QVERIFY(!fake.isEmpty());

    _merge_rest(finalDir(), {QStringLiteral("vocals"), QStringLiteral("drums")}, [fake] { return fake; });

    const QDir dir(QFileInfo(finalDir()).absoluteFilePath());
    // The two inputs come in stem order and set inputs=2. normalize=0 makes amix add the stems
    // without scaling them down, duration=longest keeps the tail of the longer one, and pcm_f32le
    // stores the sum as floats; the sample-exact tests need all three. The last entry is no
    // argument but the link of standard input that the script recorded.
    const QStringList expected{QStringLiteral("-y"),
                               QStringLiteral("-i"),
                               dir.filePath(QStringLiteral("bass.wav")),
                               QStringLiteral("-i"),
                               dir.filePath(QStringLiteral("other.wav")),
                               QStringLiteral("-filter_complex"),
                               QStringLiteral("amix=inputs=2:duration=longest:normalize=0"),
                               QStringLiteral("-c:a"),
                               QStringLiteral("pcm_f32le"),
                               dir.filePath(QStringLiteral("_other_merged.wav")),
                               QStringLiteral("/dev/null")};
    // Skipping empty parts drops the one that the final newline would leave at the end of the
    // list.
    QCOMPARE(QString::fromLocal8Bit(readFile(record)).split(u'\n', Qt::SkipEmptyParts), expected);
}

// Returns an empty string when the script cannot be set up, since QVERIFY cannot be used in a
// function that returns a value. Callers therefore check the path before they use it.
QString TestStemCombination::fakeFfmpeg(const QByteArray& lines) const
{
    const QString path = m_dir.filePath(QStringLiteral("fake/ffmpeg"));
    // The closing "exit 0" reports success even if one of the given lines failed, so a test sees
    // what the files show and not the exit code of a shell command. The script lies outside
    // finalDir and does not appear in its listings.
    if (!QDir().mkpath(QFileInfo(path).path()) || !writeFile(path, "#!/bin/sh\n" + lines + "\nexit 0\n") ||
        !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return {};
    return path;
}

void TestStemCombination::ffmpegLeavingNoMixKeepsTheRestStems()
{
    placeStems(finalDir(), ALL_STEMS);
    // The shell's empty command: the script succeeds without writing a mix. An exit code of 0
    // alone must not be enough to delete the rest stems.
    const QString fake = fakeFfmpeg(":");
    QVERIFY(!fake.isEmpty());
    const QStringList before = folderListing(finalDir());

    _merge_rest(finalDir(), {QStringLiteral("vocals"), QStringLiteral("drums")}, [fake] { return fake; });

    QCOMPARE(folderListing(finalDir()), before);
}

void TestStemCombination::restStemGoneDuringTheMixEndsQuietly()
{
    placeStems(finalDir(), ALL_STEMS);
    // Writes a mix to the last argument and takes the first rest stem away.
    const QString fake =
        fakeFfmpeg("for last; do :; done\nprintf mix > \"$last\"\nrm \"$(dirname \"$last\")/bass.wav\"");
    QVERIFY(!fake.isEmpty());

    _merge_rest(finalDir(), {QStringLiteral("vocals"), QStringLiteral("drums")}, [fake] { return fake; });

    const QDir dir(finalDir());
    // Only bass.wav, removed by the script, is missing. The step stops without a failure, leaves
    // other.wav in place and keeps the mix under its temporary name.
    QCOMPARE(dir.entryList(QDir::Files), (QStringList{QStringLiteral("_other_merged.wav"), QStringLiteral("drums.wav"),
                                                      QStringLiteral("other.wav"), QStringLiteral("vocals.wav")}));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("_other_merged.wav"))), QByteArray("mix"));
}

void TestStemCombination::ffmpegThatCannotRunFailsTheFile_data()
{
    QTest::addColumn<bool>("asFolder");
    QTest::newRow("file without execute permission") << false;
    QTest::newRow("folder") << true;
}

void TestStemCombination::ffmpegThatCannotRunFailsTheFile()
{
    QFETCH(bool, asFolder);
    placeStems(finalDir(), ALL_STEMS);
    const QString fake = m_dir.filePath(QStringLiteral("tools/ffmpeg"));
    // For the folder row this creates a folder at the ffmpeg path itself; for the file row it
    // creates only the tools folder around it.
    QVERIFY(QDir().mkpath(asFolder ? fake : QFileInfo(fake).path()));
    if (!asFolder) {
        QVERIFY(writeFile(fake, "#!/bin/sh\nexit 0\n"));
        QVERIFY(QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner));
    }
    const QStringList before = folderListing(finalDir());
    try {
        _merge_rest(finalDir(), {QStringLiteral("vocals"), QStringLiteral("drums")}, [fake] { return fake; });
        QFAIL("an ffmpeg that cannot run was ignored");
    } catch (const Failure& failure) {
        // The lookup did return something that exists, so this is reported, with error 13 and the
        // path, instead of being passed over like a missing ffmpeg.
        QCOMPARE(failure.kind(), QStringLiteral("PermissionError"));
        QCOMPARE(failure.message(), QStringLiteral("[Errno 13] Permission denied: '%1'").arg(fake));
    }
    QCOMPARE(folderListing(finalDir()), before);
}

// Executable but no program the system can start: a failure of the file, with the system's reason.
void TestStemCombination::ffmpegThatCannotStartFailsTheFile()
{
    placeStems(finalDir(), ALL_STEMS);
    const QString fake = m_dir.filePath(QStringLiteral("tools/ffmpeg"));
    QVERIFY(QDir().mkpath(QFileInfo(fake).path()));
    // These bytes start neither with "#!" nor with the full ELF signature, so the system refuses
    // to execute them with error 8.
    QVERIFY(writeFile(fake, QByteArray(64, '\x7f')));
    // The execute permission is needed to get that far; without it the result would be the
    // permission error of the test above.
    QVERIFY(QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QStringList before = folderListing(finalDir());
    try {
        _merge_rest(finalDir(), {QStringLiteral("vocals"), QStringLiteral("drums")}, [fake] { return fake; });
        QFAIL("an ffmpeg that cannot start was ignored");
    } catch (const Failure& failure) {
        QCOMPARE(failure.kind(), QStringLiteral("OSError"));
        QCOMPARE(failure.message(), QStringLiteral("[Errno 8] Exec format error: '%1'").arg(fake));
    }
    QCOMPARE(folderListing(finalDir()), before);
}

// A mixer that talks a lot on both of its outputs (far more than a pipe holds)
// is not stalled by it: its mix is taken as usual.
void TestStemCombination::ffmpegOutputIsDrainedAndDropped()
{
    placeStems(finalDir(), ALL_STEMS);
    // One million bytes go to each output, while a Linux pipe holds 64 KiB by default. The mix is
    // written only after both, so if either output were left unread the script would block and
    // never reach it.
    const QString fake = fakeFfmpeg("head -c 1000000 /dev/zero | tr '\\0' o\n"
                                    "head -c 1000000 /dev/zero | tr '\\0' e >&2\n"
                                    "for last; do :; done\nprintf mix > \"$last\"");
    QVERIFY(!fake.isEmpty());

    _merge_rest(finalDir(), {QStringLiteral("vocals"), QStringLiteral("drums")}, [fake] { return fake; });

    const QDir dir(finalDir());
    // bass.wav is gone and other.wav now holds the mix, as after any successful merge.
    QCOMPARE(dir.entryList(QDir::Files),
             (QStringList{QStringLiteral("drums.wav"), QStringLiteral("other.wav"), QStringLiteral("vocals.wav")}));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("other.wav"))), QByteArray("mix"));
}

void TestStemCombination::ffmpegIsLookedUpForEveryMix()
{
    const QString first = m_dir.filePath(QStringLiteral("first"));
    const QString second = m_dir.filePath(QStringLiteral("second"));
    placeStems(first, ALL_STEMS);
    placeStems(second, ALL_STEMS);
    int asked = 0;
    // Missing at the first mix, installed by the second.
    const auto find = [&asked] { return ++asked == 1 ? QStringLiteral("/nonexistent/ffmpeg") : realFfmpeg(); };

    // The first merge gets a path to nothing and ends quietly; the second gets the real ffmpeg
    // from the same function.
    _merge_rest(first, {QStringLiteral("vocals"), QStringLiteral("drums")}, find);
    _merge_rest(second, {QStringLiteral("vocals"), QStringLiteral("drums")}, find);

    // One question per mix: a failed lookup is not remembered, so an ffmpeg installed while the
    // program runs is picked up by the next file.
    QCOMPARE(asked, 2);
    // A remaining bass.wav shows that no mix was made in the first folder; in the second it was
    // used up by the mix.
    QVERIFY(QFileInfo::exists(QDir(first).filePath(QStringLiteral("bass.wav"))));
    QVERIFY(!QFileInfo::exists(QDir(second).filePath(QStringLiteral("bass.wav"))));
    QVERIFY(readFloatSamples(QDir(second).filePath(QStringLiteral("other.wav"))) ==
            sumOf({QStringLiteral("bass"), QStringLiteral("other")}));
}

void TestStemCombination::refusedDeletionFailsTheFile()
{
    placeStems(finalDir(), ALL_STEMS);
    const QDir dir(finalDir());
    // With vocals and other selected the mix has to become rest.wav, and a folder of that name is
    // in the way. ffmpeg itself succeeds, so the failure comes only when the finished mix is to be
    // put in place.
    QVERIFY(dir.mkdir(QStringLiteral("rest.wav")));

    try {
        _merge_rest(finalDir(), {QStringLiteral("vocals"), QStringLiteral("other")}, realFfmpeg);
        QFAIL("replacing a folder with the mix succeeded");
    } catch (const Failure& failure) {
        QCOMPARE(failure.kind(), QStringLiteral("IsADirectoryError"));
        QCOMPARE(failure.message(),
                 QStringLiteral("[Errno 21] Is a directory: '%1'").arg(dir.filePath(QStringLiteral("rest.wav"))));
    }
    // The mix itself is not lost.
    QVERIFY(readFloatSamples(dir.filePath(QStringLiteral("_other_merged.wav"))) ==
            sumOf({QStringLiteral("drums"), QStringLiteral("bass")}));
}

// Creates a QCoreApplication, which realFfmpeg needs for the application's folder, and works
// without a display.
QTEST_GUILESS_MAIN(TestStemCombination)
#include "tst_stemcombination.moc"
