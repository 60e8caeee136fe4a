// Placement of the engine's results against real folders: listing order is
// not assumed, files of earlier runs are replaced by name only, failures of
// the file carry the system's message, and clean-up never removes more than
// the engine's own empty folders.

#include "core/common/failure.h"
#include "core/output/partialoutputs.h"
#include "core/output/placement.h"
#include "support/testsupport.h"
#include "wavbuilder.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmo;
using namespace velmo::test;

namespace {

using Files = QMap<QString, QByteArray>;

const QByteArray SOURCE_LIST = infoList("Song Title", "Artist");

// The engine's outputs of one run; `seed` tells runs apart.
Files engineOutputs(const QStringList& names, int seed)
{
    Files files;
    int frames = 2 + seed;
    for (const QString& name : names)
        files[name] = riff(pcmChunks(frames++));
    return files;
}

bool writeFiles(const QString& dir, const Files& files)
{
    if (!QDir().mkpath(dir))
        return false;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!writeFile(QDir(dir).filePath(it.key()), it.value()))
            return false;
    }
    return true;
}

QByteArray withChunks(QByteArray output, const QByteArray& block)
{
    output += block;
    output.replace(4, 4, le32(static_cast<quint32>(output.size() - 8)));
    return output;
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Makes a folder immutable for as long as the guard lives; even root can then
// not remove entries from it.
class ImmutableFolder {
public:
    explicit ImmutableFolder(const QString& dir)
        : m_fd(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY))
    {
        int flags = 0;
        if (m_fd < 0 || ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) != 0)
            return;
        flags |= FS_IMMUTABLE_FL;
        m_active = ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ~ImmutableFolder()
    {
        int flags = 0;
        if (m_active && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ImmutableFolder(const ImmutableFolder&) = delete;
    ImmutableFolder& operator=(const ImmutableFolder&) = delete;
    bool active() const { return m_active; }

private:
    int m_fd;
    bool m_active = false;
};

} // namespace

class TestPlacement : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void engineFolderPath_data();
    void engineFolderPath();
    void placesEveryEntryWithTheSourceChunks_data();
    void placesEveryEntryWithTheSourceChunks();
    void sourcesOtherThanWavGiveNoChunks_data();
    void sourcesOtherThanWavGiveNoChunks();
    void replacesOnlyFilesOfTheSameNames();
    void laterSourceOfTheSameSongReplacesResults();
    void missingEngineFolderFailsAfterMakingTheFinalFolder();
    void destinationThatIsAFolderFailsTheFile();
    void finalFolderThatCannotBeMadeFailsTheFile_data();
    void finalFolderThatCannotBeMadeFailsTheFile();
    void engineParentHoldingAnotherSongStays();
    void temporaryStemsNeverReachTheFinalFolder();
    void onlyAParentNamedExactlyLikeTheEngineIsRemoved();
    void engineFolderThatCannotBeRemovedStillPlaces();
    void movesAcrossFileSystems();

private:
    QString base() const { return m_dir.filePath(QStringLiteral("music")); }
    QString writeSource(const QString& name, const QByteArray& bytes) const;

    QTemporaryDir m_dir;
    QString m_savedCwd;
};

void TestPlacement::init()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).removeRecursively());
    QVERIFY(QDir().mkpath(base()));
    m_savedCwd = QDir::currentPath();
}

void TestPlacement::cleanup()
{
    QDir::setCurrent(m_savedCwd);
}

QString TestPlacement::writeSource(const QString& name, const QByteArray& bytes) const
{
    const QString path = QDir(base()).filePath(name);
    return writeFile(path, bytes) ? path : QString();
}

void TestPlacement::engineFolderPath_data()
{
    QTest::addColumn<QString>("filepath");
    QTest::addColumn<QString>("output_dir");
    QTest::addColumn<QString>("expected");
    QTest::newRow("source folder") << "/music/My Song.wav" << QString() << "/music/htdemucs_ft/My Song";
    QTest::newRow("output folder") << "/music/My Song.wav"
                                   << "/out"
                                   << "/out/htdemucs_ft/My Song";
    QTest::newRow("only the last extension goes") << "/m/a.b.c.flac" << QString() << "/m/htdemucs_ft/a.b.c";
    QTest::newRow("relative output, dash, quotes, unicode")
        << QStringLiteral("/m/-x 'q' \"d\" \u00fc.mp3") << "rel dir"
        << QStringLiteral("rel dir/htdemucs_ft/-x 'q' \"d\" \u00fc");
}

void TestPlacement::engineFolderPath()
{
    QFETCH(QString, filepath);
    QFETCH(QString, output_dir);
    QFETCH(QString, expected);
    QCOMPARE(_get_demucs_dir(filepath, output_dir), expected);
}

void TestPlacement::placesEveryEntryWithTheSourceChunks_data()
{
    QTest::addColumn<QString>("sourceName");
    // "" for the source's folder, "absolute" for a folder in the temp dir,
    // anything else for that folder relative to the working directory.
    QTest::addColumn<QString>("output");
    QTest::newRow("capital extension, beside the source") << "Song.WAV" << QString();
    QTest::newRow("output folder") << "Song.wav"
                                   << "absolute";
    QTest::newRow("spaces, quotes, unicode, leading dash")
        << QStringLiteral("-My 'Song' \"Live\" \u00e0 \u266b.wav") << QStringLiteral("-out 'dir' \"x\" \u00fc");
}

void TestPlacement::placesEveryEntryWithTheSourceChunks()
{
    QFETCH(QString, sourceName);
    QFETCH(QString, output);
    const QString source = writeSource(sourceName, riff(pcmChunks() + SOURCE_LIST));
    QVERIFY(!source.isEmpty());
    QString outputDir;
    QString outputBase = base();
    if (output == QLatin1String("absolute")) {
        outputDir = outputBase = m_dir.filePath(QStringLiteral("out"));
    } else if (!output.isEmpty()) {
        QVERIFY(QDir::setCurrent(m_dir.path()));
        outputDir = output;
        outputBase = m_dir.filePath(output);
    }

    const QString demucsDir = _get_demucs_dir(source, outputDir);
    const Files engine =
        engineOutputs({QStringLiteral("vocals.wav"), QStringLiteral("drums.wav"), QStringLiteral("bass.wav"),
                       QStringLiteral("other.wav"), QStringLiteral("LOUD.WAV"), QStringLiteral("notes.txt")},
                      0);
    QVERIFY(writeFiles(demucsDir, engine));

    const QString finalDir = _move_to_final(demucsDir, source, outputDir);

    const QString song = QFileInfo(sourceName).completeBaseName();
    QCOMPARE(QFileInfo(finalDir).absoluteFilePath(), QDir(outputBase).filePath(QStringLiteral("velmo/") + song));
    QCOMPARE(entries(finalDir), QStringList(engine.keys()));
    for (auto it = engine.cbegin(); it != engine.cend(); ++it) {
        const QByteArray expected =
            it.key().endsWith(QLatin1String(".txt")) ? it.value() : withChunks(it.value(), SOURCE_LIST);
        QCOMPARE(readFile(QDir(finalDir).filePath(it.key())), expected);
    }
    QVERIFY(!QFileInfo::exists(demucsDir));
    QVERIFY(!QFileInfo::exists(QDir(outputBase).filePath(QStringLiteral("htdemucs_ft"))));
}

void TestPlacement::sourcesOtherThanWavGiveNoChunks_data()
{
    QTest::addColumn<QString>("sourceName");
    QTest::newRow("mp3") << "song.mp3";
    QTest::newRow("flac") << "song.flac";
    QTest::newRow("aiff") << "song.aiff";
    QTest::newRow("wave") << "song.wave";
}

void TestPlacement::sourcesOtherThanWavGiveNoChunks()
{
    QFETCH(QString, sourceName);
    // Even RIFF content with a list chunk does not count under another name.
    const QString source = writeSource(sourceName, riff(pcmChunks() + SOURCE_LIST));
    const QString demucsDir = _get_demucs_dir(source, {});
    const Files engine = engineOutputs({QStringLiteral("vocals.wav"), QStringLiteral("no_vocals.wav")}, 0);
    QVERIFY(writeFiles(demucsDir, engine));

    const QString finalDir = _move_to_final(demucsDir, source, {});
    for (auto it = engine.cbegin(); it != engine.cend(); ++it)
        QCOMPARE(readFile(QDir(finalDir).filePath(it.key())), it.value());
}

void TestPlacement::replacesOnlyFilesOfTheSameNames()
{
    const QString source = writeSource(QStringLiteral("song.wav"), riff(pcmChunks() + SOURCE_LIST));
    const QString finalDir = QDir(base()).filePath(QStringLiteral("velmo/song"));
    const Files earlier{{QStringLiteral("other.wav"), "old other"},
                        {QStringLiteral("rest.wav"), "old rest"},
                        {QStringLiteral("keep.txt"), "mine"}};
    QVERIFY(writeFiles(finalDir, earlier));
    const QString demucsDir = _get_demucs_dir(source, {});
    const Files engine = engineOutputs({QStringLiteral("vocals.wav"), QStringLiteral("other.wav")}, 1);
    QVERIFY(writeFiles(demucsDir, engine));

    QCOMPARE(_move_to_final(demucsDir, source, {}), finalDir);

    QCOMPARE(entries(finalDir), (QStringList{QStringLiteral("keep.txt"), QStringLiteral("other.wav"),
                                             QStringLiteral("rest.wav"), QStringLiteral("vocals.wav")}));
    QCOMPARE(readFile(QDir(finalDir).filePath(QStringLiteral("other.wav"))),
             withChunks(engine[QStringLiteral("other.wav")], SOURCE_LIST));
    QCOMPARE(readFile(QDir(finalDir).filePath(QStringLiteral("rest.wav"))), QByteArray("old rest"));
    QCOMPARE(readFile(QDir(finalDir).filePath(QStringLiteral("keep.txt"))), QByteArray("mine"));
}

void TestPlacement::laterSourceOfTheSameSongReplacesResults()
{
    const QString wav = writeSource(QStringLiteral("song.wav"), riff(pcmChunks() + SOURCE_LIST));
    const QString mp3 = writeSource(QStringLiteral("song.mp3"), "not really mp3");
    QCOMPARE(_get_demucs_dir(wav, {}), _get_demucs_dir(mp3, {}));
    const QString demucsDir = _get_demucs_dir(wav, {});

    QVERIFY(writeFiles(demucsDir, engineOutputs({QStringLiteral("vocals.wav")}, 0)));
    const QString first = _move_to_final(demucsDir, wav, {});
    const Files second = engineOutputs({QStringLiteral("vocals.wav")}, 5);
    QVERIFY(writeFiles(demucsDir, second));
    QCOMPARE(_move_to_final(demucsDir, mp3, {}), first);

    QCOMPARE(readFile(QDir(first).filePath(QStringLiteral("vocals.wav"))), second[QStringLiteral("vocals.wav")]);
}

void TestPlacement::missingEngineFolderFailsAfterMakingTheFinalFolder()
{
    const QString source = writeSource(QStringLiteral("song.wav"), riff(pcmChunks()));
    const QString demucsDir = _get_demucs_dir(source, {});
    try {
        _move_to_final(demucsDir, source, {});
        QFAIL("placement without an engine folder succeeded");
    } catch (const Failure& failure) {
        QCOMPARE(failure.kind(), QStringLiteral("FileNotFoundError"));
        QCOMPARE(failure.message(), QStringLiteral("[Errno 2] No such file or directory: '%1'").arg(demucsDir));
    }
    QVERIFY(QFileInfo(QDir(base()).filePath(QStringLiteral("velmo/song"))).isDir());
    QCOMPARE(entries(QDir(base()).filePath(QStringLiteral("velmo/song"))), QStringList());
}

void TestPlacement::destinationThatIsAFolderFailsTheFile()
{
    const QString source = writeSource(QStringLiteral("song.wav"), riff(pcmChunks()));
    const QString finalDir = QDir(base()).filePath(QStringLiteral("velmo/song"));
    const QString blocking = QDir(finalDir).filePath(QStringLiteral("vocals.wav"));
    QVERIFY(writeFiles(blocking, {{QStringLiteral("inside.txt"), "keep"}}));
    const QString demucsDir = _get_demucs_dir(source, {});
    QVERIFY(writeFiles(demucsDir, engineOutputs({QStringLiteral("vocals.wav")}, 0)));

    try {
        _move_to_final(demucsDir, source, {});
        QFAIL("placement onto a folder succeeded");
    } catch (const Failure& failure) {
        QCOMPARE(failure.kind(), QStringLiteral("IsADirectoryError"));
        QCOMPARE(failure.message(), QStringLiteral("[Errno 21] Is a directory: '%1'").arg(blocking));
    }
    QCOMPARE(readFile(QDir(blocking).filePath(QStringLiteral("inside.txt"))), QByteArray("keep"));
    QCOMPARE(entries(demucsDir), QStringList{QStringLiteral("vocals.wav")});
}

void TestPlacement::finalFolderThatCannotBeMadeFailsTheFile_data()
{
    QTest::addColumn<QString>("fileInTheWay");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("failingPath");
    QTest::newRow("a file where the song folder belongs") << "velmo/song"
                                                          << "FileExistsError"
                                                          << "velmo/song";
    QTest::newRow("a file where the velmo folder belongs") << "velmo"
                                                           << "NotADirectoryError"
                                                           << "velmo/song";
}

// Root passes every permission check, so an unwritable final folder is made by
// putting a regular file where a folder is needed.
void TestPlacement::finalFolderThatCannotBeMadeFailsTheFile()
{
    QFETCH(QString, fileInTheWay);
    QFETCH(QString, kind);
    QFETCH(QString, failingPath);
    const QString source = writeSource(QStringLiteral("song.wav"), riff(pcmChunks() + SOURCE_LIST));
    QVERIFY(QDir().mkpath(QFileInfo(QDir(base()).filePath(fileInTheWay)).path()));
    QVERIFY(writeFile(QDir(base()).filePath(fileInTheWay), "in the way"));
    const QString demucsDir = _get_demucs_dir(source, {});
    const Files engine = engineOutputs({QStringLiteral("vocals.wav"), QStringLiteral("no_vocals.wav")}, 0);
    QVERIFY(writeFiles(demucsDir, engine));

    try {
        _move_to_final(demucsDir, source, {});
        QFAIL("placement into a file succeeded");
    } catch (const Failure& failure) {
        QCOMPARE(failure.kind(), kind);
        QVERIFY2(failure.message().endsWith(QStringLiteral(": '%1'").arg(QDir(base()).filePath(failingPath))),
                 qPrintable(failure.message()));
    }
    QCOMPARE(readFile(QDir(base()).filePath(fileInTheWay)), QByteArray("in the way"));
    for (auto it = engine.cbegin(); it != engine.cend(); ++it)
        QCOMPARE(readFile(QDir(demucsDir).filePath(it.key())), it.value());
}

void TestPlacement::engineParentHoldingAnotherSongStays()
{
    const QString source = writeSource(QStringLiteral("song.wav"), riff(pcmChunks()));
    const QString demucsDir = _get_demucs_dir(source, {});
    QVERIFY(writeFiles(demucsDir, engineOutputs({QStringLiteral("drums.wav")}, 0)));
    const QString leftOver = QDir(base()).filePath(QStringLiteral("htdemucs_ft/earlier song"));
    QVERIFY(writeFiles(leftOver, engineOutputs({QStringLiteral("bass.wav")}, 0)));

    _move_to_final(demucsDir, source, {});

    QVERIFY(!QFileInfo::exists(demucsDir));
    QCOMPARE(entries(QDir(base()).filePath(QStringLiteral("htdemucs_ft"))),
             QStringList{QStringLiteral("earlier song")});
    QCOMPARE(entries(leftOver), QStringList{QStringLiteral("bass.wav")});
}

// A stem under its temporary name is one another separation is writing, or one an
// interrupted separation left: never a result. It stays where it is.
void TestPlacement::temporaryStemsNeverReachTheFinalFolder()
{
    const QString source = writeSource(QStringLiteral("song.wav"), riff(pcmChunks()));
    const QString demucsDir = _get_demucs_dir(source, {});
    QVERIFY(writeFiles(demucsDir,
                       engineOutputs({QStringLiteral("vocals.wav"), temporaryStemName(QStringLiteral("bass"))}, 0)));

    const QString finalDir = _move_to_final(demucsDir, source, {});

    QCOMPARE(entries(finalDir), QStringList{QStringLiteral("vocals.wav")});
    QCOMPARE(entries(demucsDir), QStringList{temporaryStemName(QStringLiteral("bass"))});
}

void TestPlacement::onlyAParentNamedExactlyLikeTheEngineIsRemoved()
{
    const QString source = writeSource(QStringLiteral("song.wav"), riff(pcmChunks()));
    const QString parent = QDir(base()).filePath(QStringLiteral("HTDemucs_FT"));
    const QString demucsDir = QDir(parent).filePath(QStringLiteral("song"));
    QVERIFY(writeFiles(demucsDir, engineOutputs({QStringLiteral("drums.wav")}, 0)));

    _move_to_final(demucsDir, source, {});

    QVERIFY(!QFileInfo::exists(demucsDir));
    QVERIFY(QFileInfo(parent).isDir());
}

void TestPlacement::engineFolderThatCannotBeRemovedStillPlaces()
{
    const QString source = writeSource(QStringLiteral("song.wav"), riff(pcmChunks()));
    const QString demucsDir = _get_demucs_dir(source, {});
    const Files engine = engineOutputs({QStringLiteral("vocals.wav"), QStringLiteral("no_vocals.wav")}, 0);
    QVERIFY(writeFiles(demucsDir, engine));
    const QString parent = QFileInfo(demucsDir).path();

    QString finalDir;
    {
        const ImmutableFolder frozen(parent);
        if (!frozen.active())
            QSKIP("this file system cannot make a folder immutable");
        finalDir = _move_to_final(demucsDir, source, {});
    }

    QCOMPARE(finalDir, QDir(base()).filePath(QStringLiteral("velmo/song")));
    QCOMPARE(entries(finalDir), QStringList(engine.keys()));
    QVERIFY(QFileInfo(demucsDir).isDir());
    QCOMPARE(entries(demucsDir), QStringList());
}

void TestPlacement::movesAcrossFileSystems()
{
    const QString shm = QStringLiteral("/dev/shm");
    struct stat tmpStat {};
    struct stat shmStat {};
    if (::stat(QFile::encodeName(m_dir.path()).constData(), &tmpStat) != 0 ||
        ::stat(QFile::encodeName(shm).constData(), &shmStat) != 0 || tmpStat.st_dev == shmStat.st_dev)
        QSKIP("no second file system at /dev/shm");
    QTemporaryDir other(shm + QStringLiteral("/velmo-placement-XXXXXX"));
    QVERIFY(other.isValid());

    const QString source = writeSource(QStringLiteral("song.wav"), riff(pcmChunks() + SOURCE_LIST));
    const QString demucsDir = other.filePath(QStringLiteral("htdemucs_ft/song"));
    const Files engine = engineOutputs({QStringLiteral("bass.wav"), QStringLiteral("no_bass.wav")}, 0);
    QVERIFY(writeFiles(demucsDir, engine));

    const QString finalDir = _move_to_final(demucsDir, source, {});

    for (auto it = engine.cbegin(); it != engine.cend(); ++it)
        QCOMPARE(readFile(QDir(finalDir).filePath(it.key())), withChunks(it.value(), SOURCE_LIST));
    QCOMPARE(entries(other.path()), QStringList());
}

QTEST_GUILESS_MAIN(TestPlacement)
#include "tst_placement.moc"
