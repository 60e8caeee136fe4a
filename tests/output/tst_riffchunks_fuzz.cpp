// A bounded random loop over chunk extraction and injection: random, often
// broken RIFF files are checked against a plain second reading of the rules.
// Fixed seed and a fixed number of rounds, so it is the same test on every run;
// under the sanitizer build it also hunts for out-of-bounds reads.

#include "core/output/riffchunks.h"
#include "core/output/wavmetadata.h"
#include "support/testsupport.h"
#include "wavbuilder.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <random>

using namespace velmo;
using namespace velmo::test;

namespace {

// The extraction test runs all 4000 rounds in memory and every tenth one through a file as well;
// the injection test needs a file each time and so runs 4000 / 10 = 400 rounds.
constexpr int ROUNDS = 4000;
constexpr int FILE_ROUND_EVERY = 10;

const QList<QByteArray> PRESERVED = {"ID3 ", "LIST", "bext", "cue ", "id3 ", "inst",
                                     "labl", "ltxt", "note", "plst", "smpl"};
// Mostly near misses of the preserved ids, by case or by a zero byte in place of the space. Those
// two need the explicit length: a plain literal would end at the zero and give a three-byte id,
// shifting the rest of the file.
const QList<QByteArray> OTHERS = {
    "fmt ", "data", "fact", "JUNK", "list", "BEXT", "Id3 ", QByteArray("ID3\0", 4), QByteArray("cue\0", 4), "LISt"};

// Does no bounds check, so at + 4 must not pass the end. The loop in modelExtract ensures that by
// asking for a whole 8-byte header first.
quint32 le32At(const QByteArray& bytes, qint64 at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// The rules as plainly as they can be written.
std::optional<WavChunkList> modelExtract(const QByteArray& bytes)
{
    if (bytes.size() < 12 || bytes.left(4) != "RIFF" || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    WavChunkList chunks;
    // 64-bit, because a declared size can be close to 4 GiB and is added without being checked
    // against the file.
    qint64 at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const qint64 size = le32At(bytes, at + 4);
        at += 8;
        if (PRESERVED.contains(id))
            chunks.append(
                {id, at < bytes.size() ? bytes.mid(at, std::min<qint64>(size, bytes.size() - at)) : QByteArray()});
        // An odd size takes one pad byte with it: size 5 moves on by 6. A size past the end simply
        // ends the loop, after a preserved chunk was kept with the bytes there were.
        at += size + size % 2;
    }
    if (chunks.isEmpty())
        return std::nullopt;
    return chunks;
}

QByteArray modelInject(const QByteArray& output, const WavChunkList& chunks)
{
    if (output.size() < 12 || output.left(4) != "RIFF" || output.mid(8, 4) != "WAVE")
        return output;
    QByteArray result = output;
    for (const WavChunk& c : chunks) {
        // The declared size leaves out the pad byte. Nothing is put before the first chunk, even
        // when the output has an odd length.
        result += c.id + le32(static_cast<quint32>(c.payload.size())) + c.payload;
        if (c.payload.size() % 2)
            result += '\0';
    }
    // The RIFF size counts what follows the first 8 bytes: a bare 12-byte header and one 3-byte
    // payload give 12 + 8 + 3 + 1 = 24, so 16 is stored.
    result.replace(4, 4, le32(static_cast<quint32>(result.size() - 8)));
    return result;
}

class Generator {
public:
    explicit Generator(quint32 seed) : m_random(seed) {}

    // Gives 0 to n - 1 and needs n of at least 1, which is why riffFile checks for an empty file
    // before cutting or changing it.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    bool chance(int percent) { return below(100) < percent; }
    QByteArray bytes(int n)
    {
        QByteArray result(n, Qt::Uninitialized);
        for (char& c : result)
            c = static_cast<char>(below(256));
        return result;
    }

    QByteArray id()
    {
        // Works out at 55% preserved ids, 31.5% from OTHERS (70% of the remaining 45%) and 13.5%
        // random bytes.
        if (chance(55))
            return PRESERVED[below(PRESERVED.size())];
        if (chance(70))
            return OTHERS[below(OTHERS.size())];
        return bytes(4);
    }

    QByteArray riffFile()
    {
        QByteArray file;
        if (chance(90))
            file = "RIFF" + le32(static_cast<quint32>(m_random())) + "WAVE";
        else
            file = chance(50) ? bytes(below(16)) : "RIFF" + bytes(4) + bytes(4);
        const int count = below(9);
        for (int i = 0; i < count; ++i) {
            const int length = below(40);
            // The declared size is right in most chunks. Otherwise it is any 32-bit value, or off
            // by -4 to +4 and held at zero: length 2 with a draw of 0 gives -2, so 0 is declared.
            quint32 declared = static_cast<quint32>(length);
            if (chance(15))
                declared = static_cast<quint32>(m_random());
            else if (chance(15))
                declared = static_cast<quint32>(std::max(0, length + below(9) - 4));
            file += id() + le32(declared) + bytes(length);
            if (length % 2 && chance(80))
                file += bytes(1);
        }
        if (chance(20))
            file += bytes(below(10));
        // Cuts at least one byte off and may leave nothing, so headers and payloads can end
        // anywhere.
        if (chance(20) && !file.isEmpty())
            file.truncate(below(static_cast<int>(file.size())));
        if (chance(10) && !file.isEmpty())
            file[below(static_cast<int>(file.size()))] = static_cast<char>(below(256));
        return file;
    }

    WavChunkList chunkList()
    {
        WavChunkList chunks;
        const int count = 1 + below(4);
        for (int i = 0; i < count; ++i)
            chunks.append({PRESERVED[below(PRESERVED.size())], bytes(below(20))});
        return chunks;
    }

private:
    std::mt19937 m_random;
};

} // namespace

class TestRiffChunksFuzz : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void extractionAgreesWithTheRules();
    void injectionAgreesWithTheRules();
};

void TestRiffChunksFuzz::extractionAgreesWithTheRules()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString sourcePath = dir.filePath(QStringLiteral("fuzz.wav"));
    Generator generate(0x5EED0001);
    for (int round = 0; round < ROUNDS; ++round) {
        QByteArray bytes = generate.riffFile();
        const std::optional<WavChunkList> expected = modelExtract(bytes);

        // The buffer reads from bytes itself, not from a copy, so bytes must stay alive and
        // unchanged until the reading is done.
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const std::optional<WavChunkList> fromBuffer = readPreservedChunks(buffer);
        // Prints the whole input as hex, so that a failing round can be replayed as a small test
        // of its own.
        if (fromBuffer != expected)
            QFAIL(qPrintable(
                QStringLiteral("round %1 differs for %2").arg(round).arg(QString::fromLatin1(bytes.toHex()))));

        if (round % FILE_ROUND_EVERY == 0) {
            QVERIFY(writeFile(sourcePath, bytes));
            QVERIFY(_extract_wav_metadata(sourcePath) == expected);
            QCOMPARE(readFile(sourcePath), bytes);
        }
    }
}

void TestRiffChunksFuzz::injectionAgreesWithTheRules()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString outputPath = dir.filePath(QStringLiteral("out.wav"));
    Generator generate(0x5EED0002);
    for (int round = 0; round < ROUNDS / FILE_ROUND_EVERY; ++round) {
        const QByteArray output = generate.riffFile();
        const WavChunkList chunks = generate.chunkList();
        QVERIFY(writeFile(outputPath, output));
        _inject_wav_metadata(outputPath, chunks);
        const QByteArray after = readFile(outputPath);
        if (after != modelInject(output, chunks))
            QFAIL(qPrintable(
                QStringLiteral("round %1 differs for %2").arg(round).arg(QString::fromLatin1(output.toHex()))));
    }
}

QTEST_GUILESS_MAIN(TestRiffChunksFuzz)
#include "tst_riffchunks_fuzz.moc"
