#pragma once

// The RIFF/WAVE rules for the metadata that travels from a source WAV to the
// engine's outputs. All numbers in a RIFF file are little-endian.

#include <QByteArray>
#include <QList>

#include <optional>

class QIODevice;

namespace velmo {

// One top-level chunk taken from a source: the four id bytes as read and the
// payload bytes actually present, without the pad byte. A payload can be
// shorter than its declared size when the source ends early.
struct WavChunk {
    QByteArray id;
    QByteArray payload;

    friend bool operator==(const WavChunk&, const WavChunk&) = default;
};

// In the order in which the chunks stand in the source; an id may repeat.
using WavChunkList = QList<WavChunk>;

// The longest file whose length minus 8 still fits the 32-bit RIFF size field.
inline constexpr qint64 MAX_RIFF_FILE_LENGTH = qint64{0xFFFFFFFF} + 8;

// True for the eleven ids that are carried over, compared byte for byte.
bool isPreservedChunkId(QByteArrayView id);

// True when the first 12 bytes are "RIFF", any size, "WAVE".
bool isRiffWaveHeader(QByteArrayView header);

// Walks the top-level chunks of an open RIFF/WAVE device from its start to its
// physical end (a chunk stored after the end that the RIFF size declares
// counts too) and collects the preserved ones. None when the header is not
// RIFF/WAVE or no preserved chunk is found. Also none when the chunks together
// could never be appended to any file within the 32-bit size limit, so that a
// corrupt size field cannot make us hold gigabytes for nothing.
std::optional<WavChunkList> readPreservedChunks(QIODevice& device);

// Whether a chunk holds at least the fixed part its id's format defines (a broadcast
// extension's 602 bytes, a list's type, a cue or playlist table as long as its count
// says, an ID3 tag's header...), so that a reader of that id can take it. Readers
// refuse a whole file over a chunk too short for its id (ffmpeg over a "bext" of a
// few bytes, or a "LIST" without its type), so only such chunks travel to outputs.
bool isWellFormedChunk(const WavChunk& chunk);

// The well-formed chunks of a list, in order; none when no chunk is.
std::optional<WavChunkList> wellFormedChunks(const WavChunkList& chunks);

// The bytes appended to an output: per chunk its id, the actual payload length
// as unsigned 32-bit, the payload and a zero pad byte when that length is odd.
QByteArray chunkBlock(const WavChunkList& chunks);

} // namespace velmo
