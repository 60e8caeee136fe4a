// Carrying a source WAV's metadata chunks over to an output, checked byte for
// byte on small hand-made files, and the promise that a failure or a death
// part-way through never leaves a damaged output.

#include "core/output/riffchunks.h"
#include "core/output/wavmetadata.h"
#include "support/testsupport.h"
#include "wavbuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmo;
using namespace velmo::test;

namespace {

// 16-bit PCM in stereo: a frame is 2 channels of 2 bytes, hence the 4, and a second takes 44100 *
// 4 bytes. With its 8-byte header the chunk is 24 bytes long.
const QByteArray FMT = chunk("fmt ", le16(1) + le16(2) + le32(44100) + le32(44100 * 4) + le16(4) + le16(16));
// Two stereo frames. FMT and DATA must stay above OUTPUT, because constants in one source file are
// initialised in the order they are defined. OUTPUT comes to 12 + 24 + 16 = 52 bytes, with a RIFF
// size of 44.
const QByteArray DATA = chunk("data", QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8));

// What an engine output looks like before anything is appended.
const QByteArray OUTPUT = riff(FMT + DATA);

// Gives the expected file its size field: the length without the first 8 bytes. OUTPUT with a
// 12-byte block is 64 bytes long, so the field holds 56. The argument is a copy, so the caller's
// bytes stay as they were.
QByteArray withRiffSize(QByteArray bytes)
{
    bytes.replace(4, 4, le32(static_cast<quint32>(bytes.size() - 8)));
    return bytes;
}

// Needs at least 8 bytes, since the size field stands at offsets 4 to 7.
quint32 riffSizeOf(const QByteArray& bytes)
{
    return qFromLittleEndian<quint32>(bytes.constData() + 4);
}

} // namespace

class TestWavMetadata : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every row. The directory is shared by all tests of the class, so files stay in
    // it from one row to the next and are overwritten where a name is used again.
    void init() { QVERIFY(m_dir.isValid()); }

    void carriesChunksByteForByte_data();
    void carriesChunksByteForByte();
    void onlyWavNamesAreRead_data();
    void onlyWavNamesAreRead();
    void unreadableSourceGivesNone();
    void appendsToOutput_data();
    void appendsToOutput();
    void eachCallAppendsTheListAgain();
    void sizeLimit_data();
    void sizeLimit();
    void failedAppendLeavesOutputAsItWas_data();
    void failedAppendLeavesOutputAsItWas();
    void deathDuringAppendLeavesValidOutput_data();
    void deathDuringAppendLeavesValidOutput();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

void TestWavMetadata::carriesChunksByteForByte_data()
{
    QTest::addColumn<QByteArray>("source");
    // What every output must end with; empty when the source yields no chunks.
    QTest::addColumn<QByteArray>("block");

    // An odd payload gets a zero pad byte that its size field does not count: 8 + 5 + 1 for the
    // bext and 8 + 7 + 1 for the LIST make the 30 bytes.
    QTest::newRow("odd bext and odd LIST around the audio")
        << riff(FMT + chunk("bext", "abcde") + DATA + chunk("LIST", "INFOabc"))
        << QByteArray("bext\x05\0\0\0abcde\0LIST\x07\0\0\0INFOabc\0", 30);
    // The pad byte is written anew as zero, not copied from the source.
    QTest::newRow("non-zero pad byte in the source")
        << riff(FMT + chunk("bext", "xyz", '\xAB') + DATA) << QByteArray("bext\x03\0\0\0xyz\0", 12);
    // The size is rewritten to what was found: 100 declared, 7 present, so the output says 7 and
    // stays well-formed.
    QTest::newRow("payload cut short by the end of the file")
        << riff(FMT + DATA + rawChunk("LIST", 100, "INFOcut")) << QByteArray("LIST\x07\0\0\0INFOcut\0", 16);
    // A chunk header takes 8 bytes, so one to seven bytes left over cannot start another chunk and
    // are dropped.
    QTest::newRow("one stray byte after the last chunk")
        << riff(FMT + chunk("cue ", "cues") + DATA) + QByteArray(1, '\x01') << chunk("cue ", "cues");
    QTest::newRow("seven stray bytes after the last chunk")
        << riff(FMT + chunk("cue ", "cues") + DATA) + QByteArray(7, '\x01') << chunk("cue ", "cues");
    QTest::newRow("lower-case list and capital BEXT are not carried")
        << riff(FMT + chunk("list", "INFOx") + chunk("BEXT", "y") + chunk("smpl", "abcd") + DATA)
        << chunk("smpl", "abcd");
    QTest::newRow("only a lower-case list") << riff(FMT + chunk("list", "INFOx") + DATA) << QByteArray();
    QTest::newRow("both ID3 forms in file order")
        << riff(FMT + DATA + chunk("id3 ", "ID3lower") + chunk("ID3 ", "ID3upper"))
        << chunk("id3 ", "ID3lower") + chunk("ID3 ", "ID3upper");
    QTest::newRow("two LIST chunks in file order") << riff(FMT + infoList("one", "a") + DATA + infoList("two", "b"))
                                                   << infoList("one", "a") + infoList("two", "b");
    // The walk goes on to the real end of the file, not to the end that the RIFF size gives.
    QTest::newRow("ID3 after the end the RIFF size declares")
        << riff(FMT + DATA) + chunk("ID3 ", "late tag") << chunk("ID3 ", "late tag");
    QTest::newRow("RIFX is not RIFF") << "RIFX" + riff(FMT + chunk("bext", "ab") + DATA).mid(4) << QByteArray();
    QTest::newRow("RIFF but not WAVE") << "RIFF" + le32(100) + "AVI " + chunk("LIST", "INFOx") << QByteArray();
    QTest::newRow("header only") << riff({}) << QByteArray();
    QTest::newRow("format and data only") << riff(FMT + DATA) << QByteArray();
    // The near misses differ by the case of one letter, by a NUL in place of the space, or by a
    // shift of one place; ids have to match in all four bytes.
    QTest::newRow("all eleven ids, near misses skipped")
        << riff(FMT + chunk("ID3 ", "1") + chunk("LIST", "2") + chunk("bext", "3") + chunk("cue ", "4") +
                chunk("id3 ", "5") + chunk("inst", "6") + chunk("labl", "7") + chunk("ltxt", "8") + chunk("note", "9") +
                chunk("plst", "10") + chunk("smpl", "11") + chunk("Id3 ", "x") + chunk(QByteArray("cue\0", 4), "x") +
                chunk("LISt", "x") + chunk("smpL", "x") + chunk(" bex", "x") + DATA)
        << chunk("ID3 ", "1") + chunk("LIST", "2") + chunk("bext", "3") + chunk("cue ", "4") + chunk("id3 ", "5") +
               chunk("inst", "6") + chunk("labl", "7") + chunk("ltxt", "8") + chunk("note", "9") + chunk("plst", "10") +
               chunk("smpl", "11");
    // The three bytes of "junk" are followed by a pad byte. A walk that did not step over it would
    // look for the next header one byte too early and miss the note.
    QTest::newRow("skip over an odd unknown chunk honours its pad byte")
        << riff(FMT + chunk("junk", "abc") + chunk("note", "n1") + DATA) << chunk("note", "n1");
    // The LIST lies inside the payload of the oversized data chunk, so it must not be found, while
    // the bext read before it is kept.
    QTest::newRow("unknown chunk declared past the end ends the walk")
        << riff(FMT + chunk("bext", "b") + rawChunk("data", 0xFFFFFFF0, chunk("LIST", "hidden"))) << chunk("bext", "b");
    // The source lacks the last pad byte, yet the output gets one. The expected literal is split
    // in two because the digits would otherwise be read as part of the \x00 escape.
    QTest::newRow("odd chunk at the end without its pad byte") << riff(FMT + DATA) + chunk("inst", "1234567").chopped(1)
                                                               << QByteArray("inst\x07\0\0\x00"
                                                                             "1234567\0",
                                                                             16);
    QTest::newRow("empty payload") << riff(FMT + chunk("plst", {}) + DATA) << QByteArray("plst\0\0\0\0", 8);
    // The labl inside the LIST keeps its 'z' pad byte, because there it is part of the LIST's
    // payload, and payloads are carried unchanged.
    QTest::newRow("LIST taken whole; cue texts at the top level")
        << riff(FMT + chunk("LIST", "adtl" + chunk("labl", QByteArray("\x01\0\0\0i", 5), 'z')) + chunk("labl", "top") +
                chunk("ltxt", "text") + DATA)
        << chunk("LIST", "adtl" + chunk("labl", QByteArray("\x01\0\0\0i", 5), 'z')) + chunk("labl", "top") +
               chunk("ltxt", "text");
}

void TestWavMetadata::carriesChunksByteForByte()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, block);
    const QString sourcePath = path(QStringLiteral("source.wav"));
    const QString outputPath = path(QStringLiteral("vocals.wav"));
    QVERIFY(writeFile(sourcePath, source));
    QVERIFY(writeFile(outputPath, OUTPUT));

    const std::optional<WavChunkList> chunks = _extract_wav_metadata(sourcePath);
    QCOMPARE(readFile(sourcePath), source);
    // A source without chunks to carry must give no value at all, not an empty list.
    if (block.isEmpty()) {
        QVERIFY(!chunks);
        return;
    }
    QVERIFY(chunks);
    _inject_wav_metadata(outputPath, *chunks);
    const QByteArray output = readFile(outputPath);
    QCOMPARE(output, withRiffSize(OUTPUT + block));
    // Checks the size field against the real length, without relying on the helper that built the
    // expected bytes.
    QCOMPARE(riffSizeOf(output), static_cast<quint32>(output.size() - 8));
}

void TestWavMetadata::onlyWavNamesAreRead_data()
{
    // The ending must be ".wav" with its dot, in upper or lower case; "songwav" and "song.wave" do
    // not pass.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("read");
    QTest::newRow("lower case") << QStringLiteral("song.wav") << true;
    QTest::newRow("capitals") << QStringLiteral("SONG.WAV") << true;
    QTest::newRow("mixed case, spaces and quotes") << QStringLiteral("my 'song' \"x\".Wav") << true;
    QTest::newRow("unicode and a leading dash") << QStringLiteral("-chanson d\u00e9j\u00e0 \u266b.wav") << true;
    QTest::newRow("wave") << QStringLiteral("song.wave") << false;
    QTest::newRow("no dot") << QStringLiteral("songwav") << false;
    QTest::newRow("aiff") << QStringLiteral("song.aiff") << false;
    QTest::newRow("mp3") << QStringLiteral("song.mp3") << false;
    QTest::newRow("flac") << QStringLiteral("song.flac") << false;
}

void TestWavMetadata::onlyWavNamesAreRead()
{
    QFETCH(QString, name);
    QFETCH(bool, read);
    // Each name gets the same valid WAV content, so the name alone decides the result, even for
    // song.mp3.
    QVERIFY(writeFile(path(name), riff(FMT + infoList("title", "artist") + DATA)));
    const std::optional<WavChunkList> chunks = _extract_wav_metadata(path(name));
    QCOMPARE(chunks.has_value(), read);
    // The list holds an id and its bare payload; mid(8) takes off the id and the size that
    // infoList puts in front.
    if (read)
        QCOMPARE(*chunks, (WavChunkList{{"LIST", infoList("title", "artist").mid(8)}}));
}

void TestWavMetadata::unreadableSourceGivesNone()
{
    // A folder with a fitting name gets past the check of the ending and has to fail at the
    // reading.
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder.wav")));
    QVERIFY(!_extract_wav_metadata(path(QStringLiteral("folder.wav"))));
    QVERIFY(!_extract_wav_metadata(path(QStringLiteral("missing.wav"))));
}

void TestWavMetadata::appendsToOutput_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("expected");
    // Must stay equal to the list in appendsToOutput, which does the appending; the block is what
    // that list looks like once written.
    const WavChunkList chunks{{"LIST", infoList("src", "s").mid(8)}, {"bext", "abc"}};
    const QByteArray block = infoList("src", "s") + QByteArray("bext\x03\0\0\0abc\0", 12);

    QTest::newRow("output already holding a LIST keeps it and gets a second")
        << riff(FMT + DATA + infoList("engine", "e"))
        << withRiffSize(riff(FMT + DATA + infoList("engine", "e")) + block);
    // The output is 53 bytes long and the block starts right there: no pad byte is put in between,
    // and the existing bytes keep their places.
    QTest::newRow("odd-length output: the block starts at an odd offset")
        << OUTPUT + "\x07" << withRiffSize(OUTPUT + "\x07" + block);
    QTest::newRow("bytes after the last chunk stay before the block")
        << OUTPUT + "tail" << withRiffSize(OUTPUT + "tail" + block);
    // The new RIFF size comes from the real length of the file, so a wrong old value, too large or
    // zero, has no influence on it.
    QByteArray tooLarge = OUTPUT;
    tooLarge.replace(4, 4, le32(0xFFFFFFFF));
    QTest::newRow("a RIFF size pointing past the end is corrected") << tooLarge << withRiffSize(OUTPUT + block);
    QByteArray zero = OUTPUT;
    zero.replace(4, 4, le32(0));
    QTest::newRow("a RIFF size of zero is corrected") << zero << withRiffSize(OUTPUT + block);
    QTest::newRow("not RIFF: unchanged") << "RIFX" + OUTPUT.mid(4) << "RIFX" + OUTPUT.mid(4);
    // Bytes 8 to 11 hold the form type. RIFF alone is not enough; without WAVE behind it nothing
    // is appended.
    QTest::newRow("not WAVE: unchanged") << OUTPUT.left(8) + "WAVX" + OUTPUT.mid(12)
                                         << OUTPUT.left(8) + "WAVX" + OUTPUT.mid(12);
    // Eleven bytes are one short of the 12-byte header that has to be recognised before anything
    // is written.
    QTest::newRow("shorter than a header: unchanged")
        << QByteArray("RIFF\0\0\0\0WAV", 11) << QByteArray("RIFF\0\0\0\0WAV", 11);
    QTest::newRow("empty: unchanged") << QByteArray() << QByteArray();
}

void TestWavMetadata::appendsToOutput()
{
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, expected);
    const WavChunkList chunks{{"LIST", infoList("src", "s").mid(8)}, {"bext", "abc"}};
    const QString outputPath = path(QStringLiteral("out.wav"));
    QVERIFY(writeFile(outputPath, output));
    _inject_wav_metadata(outputPath, chunks);
    QCOMPARE(readFile(outputPath), expected);
}

void TestWavMetadata::eachCallAppendsTheListAgain()
{
    const QString outputPath = path(QStringLiteral("twice.wav"));
    QVERIFY(writeFile(outputPath, OUTPUT));
    const WavChunkList chunks{{"note", "n"}};
    _inject_wav_metadata(outputPath, chunks);
    // Appending does not look for chunks already there, so a caller that must not double them has
    // to call it once per output. Two notes of 8 + 1 + 1 bytes take OUTPUT from 52 to 72.
    _inject_wav_metadata(outputPath, chunks);
    QCOMPARE(readFile(outputPath), withRiffSize(OUTPUT + chunk("note", "n") + chunk("note", "n")));
}

void TestWavMetadata::sizeLimit_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("appended");
    // The block below is 12 bytes; the largest file the size field allows is 4,294,967,303 bytes.
    QTest::newRow("ends exactly at the limit") << MAX_RIFF_FILE_LENGTH - 12 << true;
    // With 11 bytes left for a block of 12, the size field would overflow by one, so the whole
    // block is refused.
    QTest::newRow("one byte past the limit") << MAX_RIFF_FILE_LENGTH - 11 << false;
    QTest::newRow("already past the limit") << MAX_RIFF_FILE_LENGTH + 100 << false;
}

void TestWavMetadata::sizeLimit()
{
    QFETCH(qint64, length);
    QFETCH(bool, appended);
    const QString outputPath = path(QStringLiteral("huge.wav"));
    {
        // Sparse: only the header and the tail take room on disk.
        QFile file(outputPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The 12 header bytes are enough for the file to count as a WAV; the rest reads as zeros.
        // The inner scope closes the file before the append opens it.
        QCOMPARE(file.write(OUTPUT.left(12)), 12);
        QVERIFY(file.resize(length));
    }
    _inject_wav_metadata(outputPath, {{"note", "abcd"}});

    QFile file(outputPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray header = file.read(12);
    // A refusal must touch neither the length nor the size field, so the output is not left half
    // changed.
    if (!appended) {
        QCOMPARE(file.size(), length);
        QCOMPARE(header, OUTPUT.left(12));
        return;
    }
    QCOMPARE(file.size(), MAX_RIFF_FILE_LENGTH);
    // 4,294,967,303 - 8 is 4,294,967,295, the largest value that 32 bits hold.
    QCOMPARE(riffSizeOf(header), quint32{0xFFFFFFFF});
    // The old length is where the block must begin; reading from there avoids loading 4 GB.
    QVERIFY(file.seek(length));
    QCOMPARE(file.readAll(), chunk("note", "abcd"));
    QVERIFY(file.remove());
}

void TestWavMetadata::failedAppendLeavesOutputAsItWas_data()
{
    // The number of bytes that the system still accepts behind OUTPUT. The block takes 14 + 16 =
    // 30, so 29 leaves out just the last pad byte.
    QTest::addColumn<qint64>("room");
    QTest::newRow("no room at all") << qint64{0};
    QTest::newRow("room for one byte") << qint64{1};
    QTest::newRow("room for a chunk header") << qint64{8};
    QTest::newRow("room for all but the last byte") << qint64{29};
}

// The file-size limit makes the system refuse the write part-way, as a full
// disk would.
void TestWavMetadata::failedAppendLeavesOutputAsItWas()
{
    QFETCH(qint64, room);
    const QString outputPath = path(QStringLiteral("limited.wav"));
    QVERIFY(writeFile(outputPath, OUTPUT));
    const WavChunkList chunks{{"bext", "abcde"}, {"LIST", "INFOabc"}}; // a block of 30 bytes

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ kills the process; ignored, it lets the write fail with an error that the
    // append can handle.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // With room for 8 the limit is 52 + 8 = 60 bytes. Only the soft limit is lowered, because an
    // unprivileged process could not raise the hard one again.
    limited.rlim_cur = static_cast<rlim_t>(OUTPUT.size() + room);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    _inject_wav_metadata(outputPath, chunks);
    // The limit holds for each file the process writes, the test's own log included, so it is
    // lifted before the result is checked.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previousHandler);

    // Bytes that did fit must be gone again: the file is back to its 52 bytes, with the old size
    // field.
    QCOMPARE(readFile(outputPath), OUTPUT);
}

void TestWavMetadata::deathDuringAppendLeavesValidOutput_data()
{
    // The same amounts of room, so that failure and death are tried at the same points of the
    // append.
    failedAppendLeavesOutputAsItWas_data();
}

// The process is killed by the system in the middle of appending.
void TestWavMetadata::deathDuringAppendLeavesValidOutput()
{
    QFETCH(qint64, room);
    const QString outputPath = path(QStringLiteral("killed.wav"));
    QVERIFY(writeFile(outputPath, OUTPUT));
    const WavChunkList chunks{{"bext", "abcde"}, {"LIST", "INFOabc"}};

    // The limit and the signal setting are changed in the child only, so the parent has nothing to
    // restore.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // SIGXFSZ would normally leave a core dump behind; a limit of zero prevents that.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // The opposite of the test above: here the signal must kill, in the middle of the write.
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limited{};
        getrlimit(RLIMIT_FSIZE, &limited);
        limited.rlim_cur = static_cast<rlim_t>(OUTPUT.size() + room);
        setrlimit(RLIMIT_FSIZE, &limited);
        _inject_wav_metadata(outputPath, chunks);
        // Reached only if the append outlives the limit; the parent then sees a normal exit and
        // fails at WIFSIGNALED. _exit skips the exit handlers that the child copied from the
        // parent.
        _exit(0);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGXFSZ);

    const QByteArray after = readFile(outputPath);
    // Nobody was left to shorten the file, so the part of the block that fitted is still there:
    // with room for 29, the file has 81 bytes.
    QCOMPARE(after.size(), OUTPUT.size() + room);
    QCOMPARE(after.left(OUTPUT.size()), OUTPUT);
    // The size field must not promise more than the file holds. It still says 44, so readers find
    // the complete old file with some extra bytes behind it; this requires the block to be written
    // before the size.
    QVERIFY(riffSizeOf(after) <= static_cast<quint32>(after.size() - 8));
}

QTEST_GUILESS_MAIN(TestWavMetadata)
#include "tst_wavmetadata.moc"
