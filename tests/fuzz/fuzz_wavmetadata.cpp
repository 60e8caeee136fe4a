// Extraction from a file of any bytes named ".wav", and injection of what it
// finds into a small valid WAV: the output stays RIFF/WAVE with its RIFF size
// the new length minus 8, keeps its audio in front and gives back the same
// chunks. Injecting into the input itself touches only a RIFF/WAVE file.

#include "core/output/wavmetadata.h"
#include "fuzzcheck.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

using namespace velmo;
using velmo::fuzz::require;

namespace {

// Made on the first call and kept for the whole process, so every input works in the same folder
// and overwrites the files of the one before. A normal exit removes it; a failed check aborts and
// leaves it behind.
const QTemporaryDir& folder()
{
    static const QTemporaryDir dir;
    return dir;
}

// The old content is dropped because the paths are reused: a shorter input must not keep the tail
// of a longer one. The file closes on return, before the next reader opens it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
            "the scratch file can be written");
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    require(file.open(QIODevice::ReadOnly), "the scratch file can be read");
    return file.readAll();
}

// 16-bit mono PCM at 44.1 kHz with four samples: 52 bytes.
QByteArray smallWave()
{
    QByteArray wave;
    const auto u32 = [&wave](quint32 v) {
        const auto le = qToLittleEndian(v);
        wave.append(reinterpret_cast<const char*>(&le), sizeof le);
    };
    const auto u16 = [&wave](quint16 v) {
        const auto le = qToLittleEndian(v);
        wave.append(reinterpret_cast<const char*>(&le), sizeof le);
    };
    wave.append("RIFF");
    // 52 bytes in all, less the 8 of the RIFF tag and this field.
    u32(44);
    wave.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(44100);
    // Bytes per second: 44100 samples of 2 bytes.
    u32(88200);
    u16(2);
    u16(16);
    wave.append("data");
    u32(8);
    // The length is given because the samples hold zero bytes, where a plain C string would end.
    // They are 1, 32767, -32768 and 16.
    wave.append(QByteArray("\x01\x00\xff\x7f\x00\x80\x10\x00", 8));
    return wave;
}

// Reads bytes 4 to 7, so the file must hold at least 8.
quint32 riffSize(const QByteArray& file)
{
    return qFromLittleEndian<quint32>(file.constData() + 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    require(folder().isValid(), "a scratch folder exists");
    const QByteArray input = fuzz::bytesOf(data, size);
    const QString source = folder().filePath(QStringLiteral("source.wav"));
    writeFile(source, input);

    const std::optional<WavChunkList> chunks = _extract_wav_metadata(source);
    QByteArray copy = input;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    // Either both find nothing or both find the same list.
    require(chunks == readPreservedChunks(buffer), "a file reads as the same bytes in memory do");

    // Stands in when the input yields no chunks, so that the injection below runs for every input.
    const WavChunkList note = {{"note", QByteArray("fuzz", 4)}};
    const WavChunkList& appended = chunks ? *chunks : note;
    const QByteArray block = chunkBlock(appended);

    const QByteArray wave = smallWave();
    const QString output = folder().filePath(QStringLiteral("output.wav"));
    writeFile(output, wave);
    _inject_wav_metadata(output, appended);
    const QByteArray injected = readFile(output);
    // Checked first: once the length is right, the slices below stay within the bytes.
    require(injected.size() == wave.size() + block.size(), "the output grows by the block");
    // Bytes 4 to 7 are left out because the injection rewrites the size there.
    require(injected.startsWith(wave.first(4)) && injected.sliced(8).startsWith(wave.sliced(8)),
            "the output keeps its header and audio");
    // With a block of 12 bytes, for example, the file is 64 long and the field must read 56.
    require(riffSize(injected) == static_cast<quint32>(injected.size() - 8), "the RIFF size is the length minus 8");
    require(injected.sliced(wave.size()) == block, "the block stands after the audio");
    require(_extract_wav_metadata(output) == appended, "the output gives back the chunks");

    // Into the input itself: appended only when it is RIFF/WAVE.
    _inject_wav_metadata(source, note);
    const QByteArray after = readFile(source);
    if (isRiffWaveHeader(input)) {
        const QByteArray noteBlock = chunkBlock(note);
        require(after.size() == input.size() + noteBlock.size(), "a RIFF/WAVE input grows by the block");
        require(after.sliced(input.size()) == noteBlock, "the block stands after the input");
        require(after.first(4) == input.first(4) && after.sliced(8, input.size() - 8) == input.sliced(8),
                "nothing but the size field changes");
        // Measured against the real length, whatever the input's own size field said.
        require(riffSize(after) == static_cast<quint32>(after.size() - 8), "the RIFF size is the length minus 8");
    } else {
        require(after == input, "a file that is not RIFF/WAVE stays as it was");
    }
    return 0;
}
