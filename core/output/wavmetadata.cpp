#include "core/output/wavmetadata.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <new>

namespace velmo {

namespace {

bool writeAt(QFile& file, qint64 offset, const QByteArray& bytes)
{
    return file.seek(offset) && file.write(bytes) == bytes.size();
}

QByteArray le32(quint32 value)
{
    const auto le = qToLittleEndian(value);
    return QByteArray(reinterpret_cast<const char*>(&le), sizeof le);
}

} // namespace

bool isWavSourceName(const QString& filepath)
{
    return filepath.toLower().endsWith(QStringLiteral(".wav"));
}

std::optional<WavChunkList> _extract_wav_metadata(const QString& filepath)
{
    if (!isWavSourceName(filepath))
        return std::nullopt;
    // Not a FIFO or device that could block the batch forever.
    if (!QFileInfo(filepath).isFile())
        return std::nullopt;
    try {
        QFile file(filepath);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        auto chunks = readPreservedChunks(file);
        if (file.error() != QFileDevice::NoError)
            return std::nullopt;
        return chunks;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// The output is never rewritten: the block is appended in place and only then
// is the 4-byte size field patched. Until the patch the old header still
// describes the old content, so a failure or the process dying at any point
// leaves either the old file (perhaps with unreferenced bytes after it) or the
// finished one; the audio is never touched, and the RIFF size never points
// past the end of the file. The cost depends on the block, not on the audio.
//
// Writes go to the kernel unbuffered, so the block is in the file before the
// size is patched. We do not sync to disk: the engine does not sync the audio
// either, and syncing would cost in proportion to its still-dirty pages.
void _inject_wav_metadata(const QString& filepath, const WavChunkList& chunks)
{
    if (!QFileInfo(filepath).isFile())
        return;
    try {
        QFile file(filepath);
        if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered))
            return;
        const QByteArray header = file.read(12);
        if (!isRiffWaveHeader(header))
            return;
        const qint64 oldLength = file.size();
        const QByteArray block = chunkBlock(chunks);
        const qint64 newLength = oldLength + block.size();
        if (newLength > MAX_RIFF_FILE_LENGTH)
            return;

        if (!writeAt(file, oldLength, block)) {
            file.resize(oldLength);
            return;
        }
        if (!writeAt(file, 4, le32(static_cast<quint32>(newLength - 8)))) {
            // Cut the block off only once the old size is back in place; if
            // that cannot be done the block stays, and whichever size the
            // header now holds lies within the file.
            if (writeAt(file, 4, header.sliced(4, 4)))
                file.resize(oldLength);
        }
    } catch (const std::bad_alloc&) {
    }
}

} // namespace velmo
