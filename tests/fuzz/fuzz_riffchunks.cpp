// The top-level chunk walk over any bytes, and the block it gives: every chunk
// it keeps is a preserved one, the block read back after a RIFF/WAVE header
// gives the same chunks again, and the well-formed ones are picked in order
// from what was found.

#include "core/output/riffchunks.h"
#include "fuzzcheck.h"

#include <QBuffer>

using namespace velmo;
using velmo::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray bytes = fuzz::bytesOf(data, size);
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    const std::optional<WavChunkList> chunks = readPreservedChunks(device);
    if (!chunks)
        return 0;

    require(!chunks->isEmpty(), "a found list is never empty");
    qsizetype expectedLength = 0;
    for (const WavChunk& chunk : *chunks) {
        require(isPreservedChunkId(chunk.id), "only preserved ids are kept");
        require(chunk.payload.size() <= bytes.size(), "a payload is never longer than the file");
        expectedLength += 8 + chunk.payload.size() + (chunk.payload.size() & 1);
    }
    const QByteArray block = chunkBlock(*chunks);
    require(block.size() == expectedLength, "the block holds each chunk's header, payload and pad byte");

    QByteArray wave = QByteArray("RIFF\0\0\0\0WAVE", 12) + block;
    QBuffer again(&wave);
    again.open(QIODevice::ReadOnly);
    require(readPreservedChunks(again) == chunks, "the block reads back as the same chunks");

    const std::optional<WavChunkList> wellFormed = wellFormedChunks(*chunks);
    if (wellFormed) {
        qsizetype from = 0;
        for (const WavChunk& chunk : *wellFormed) {
            require(isWellFormedChunk(chunk), "only well-formed chunks are picked");
            from = chunks->indexOf(chunk, from);
            require(from >= 0, "the picked chunks keep their order");
            ++from;
        }
    }
    return 0;
}
