/*
 * Collects metadata chunks from a source WAV and turns them into the bytes to append to an output.
 * readPreservedChunks() reads from the device's current position, which must be its start, and
 * keeps payloads as found, even cut short; wellFormedChunks() is the separate step that drops
 * those too short for their id. chunkBlock() then writes sizes taken from the payloads held, not
 * from the source's size fields.
 */
#include "core/output/riffchunks.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <iterator>

namespace velmo {

namespace {

constexpr std::array<QByteArrayView, 11> PRESERVED_IDS = {
    "ID3 ", "LIST", "bext", "cue ", "id3 ", "inst", "labl", "ltxt", "note", "plst", "smpl",
};

constexpr qint64 RIFF_HEADER_LENGTH = 12;
constexpr qint64 CHUNK_HEADER_LENGTH = 8;

qint64 paddedLength(qint64 payloadLength)
{
    // RIFF chunks start at even offsets: a payload of 5 bytes takes 6, one of 4 takes 4.
    return payloadLength + (payloadLength & 1);
}

} // namespace

bool isPreservedChunkId(QByteArrayView id)
{
    return std::find(PRESERVED_IDS.begin(), PRESERVED_IDS.end(), id) != PRESERVED_IDS.end();
}

bool isWellFormedChunk(const WavChunk& chunk)
{
    const QByteArrayView id(chunk.id);
    const qint64 size = chunk.payload.size();
    // A count at `offset` of entries of `entrySize` bytes after a fixed part of `fixed` bytes.
    const auto tableFits = [&](qint64 fixed, qint64 offset, qint64 entrySize) {
        // `fixed` covers the count's four bytes, so this test also keeps the read below inside the
        // payload.
        if (size < fixed)
            return false;
        const qint64 count = qFromLittleEndian<quint32>(chunk.payload.constData() + offset);
        // Whole entries that fit in the rest: a 52-byte "cue " payload has room for (52 - 4) / 24
        // = 2, so a count of 3 is refused.
        return count <= (size - fixed) / entrySize;
    };
    if (id == "bext")
        return size >= 602; // EBU Tech 3285: description to reserved bytes
    if (id == "LIST")
        return size >= 4; // the list type, e.g. "INFO" or "adtl"
    if (id == "cue ")
        return tableFits(4, 0, 24); // count, then 24-byte cue points
    if (id == "plst")
        return tableFits(4, 0, 12); // count, then 12-byte segments
    if (id == "smpl")
        return tableFits(36, 28, 24); // 36-byte header with the loop count, then 24-byte loops
    if (id == "inst")
        return size >= 7;
    if (id == "labl" || id == "note")
        return size >= 4; // the cue point id, then text
    if (id == "ltxt")
        return size >= 20;
    if (id == "ID3 " || id == "id3 ")
        return size >= 10 && chunk.payload.startsWith("ID3"); // an ID3v2 tag's header
    // Each id in PRESERVED_IDS has a rule above; one added there without a rule here would be read
    // and then dropped.
    return false;
}

std::optional<WavChunkList> wellFormedChunks(const WavChunkList& chunks)
{
    WavChunkList kept;
    std::copy_if(chunks.begin(), chunks.end(), std::back_inserter(kept), isWellFormedChunk);
    if (kept.isEmpty())
        return std::nullopt;
    return kept;
}

bool isRiffWaveHeader(QByteArrayView header)
{
    return header.size() >= RIFF_HEADER_LENGTH && header.first(4) == "RIFF" && header.sliced(8, 4) == "WAVE";
}

std::optional<WavChunkList> readPreservedChunks(QIODevice& device)
{
    if (!isRiffWaveHeader(device.read(RIFF_HEADER_LENGTH)))
        return std::nullopt;

    // Beyond this no output, however short, could take the block.
    constexpr qint64 maxBlockLength = MAX_RIFF_FILE_LENGTH - RIFF_HEADER_LENGTH;
    const qint64 end = device.size();
    qint64 blockLength = 0;
    WavChunkList chunks;
    for (;;) {
        const QByteArray header = device.read(CHUNK_HEADER_LENGTH);
        if (header.size() < CHUNK_HEADER_LENGTH)
            break;
        const QByteArray id = header.first(4);
        const qint64 declared = qFromLittleEndian<quint32>(header.constData() + 4);
        const qint64 here = device.pos();
        if (isPreservedChunkId(id)) {
            // The bytes really there: a chunk declaring 100 with 40 left in the file gives 40, so
            // a false size never sets the length of the read.
            const qint64 present = std::clamp<qint64>(end - here, 0, declared);
            // Tested before the payload is read, so an oversized block is given up without being
            // loaded.
            if (blockLength + CHUNK_HEADER_LENGTH + paddedLength(present) > maxBlockLength)
                return std::nullopt;
            WavChunk chunk{id, device.read(present)};
            blockLength += CHUNK_HEADER_LENGTH + paddedLength(chunk.payload.size());
            chunks.append(std::move(chunk));
            // A payload cut short reaches the end of the file, so no chunk can follow it.
            if (present < declared)
                break;
            // The pad byte is not part of the declared size; left unread, it would shift the next
            // header by one.
            if (declared & 1)
                device.read(1);
        } else {
            // Skipping past the end is allowed and simply ends the walk.
            const qint64 next = here + paddedLength(declared);
            if (next >= end || !device.seek(next))
                break;
        }
    }
    if (chunks.isEmpty())
        return std::nullopt;
    return chunks;
}

QByteArray chunkBlock(const WavChunkList& chunks)
{
    QByteArray block;
    qsizetype length = 0;
    for (const WavChunk& chunk : chunks)
        length += CHUNK_HEADER_LENGTH + paddedLength(chunk.payload.size());
    block.reserve(length);
    for (const WavChunk& chunk : chunks) {
        // The size leaves out the pad byte added below; the cast loses nothing for chunks from
        // readPreservedChunks(), which bounds their total length.
        const auto size = qToLittleEndian(static_cast<quint32>(chunk.payload.size()));
        block.append(chunk.id);
        block.append(reinterpret_cast<const char*>(&size), sizeof size);
        block.append(chunk.payload);
        if (chunk.payload.size() & 1)
            block.append('\0');
    }
    return block;
}

} // namespace velmo
