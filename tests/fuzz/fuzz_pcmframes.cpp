// ffmpeg's float samples arriving through a pipe in pieces of any length. The
// first byte gives the channel count (1 to 8); then each byte is a piece's
// length, followed by that many bytes of samples and by how many frames the
// decoder asks for next. Whatever the cut, the frames come out whole, in
// order, bit for bit as the stream holds them, mono doubled and beyond two
// channels the first two kept, and only an incomplete last frame stays behind.

#include "fuzzcheck.h"
#include "native/pcmframes.h"

#include <cstring>
#include <vector>

using namespace velmo;
using velmo::fuzz::require;

namespace {

// The stereo frame `frame` of the whole stream, as the decoder must give it.
void expectedFrame(const QByteArray& stream, int channels, std::size_t frame, float out[2])
{
    const std::size_t at = frame * sizeof(float) * static_cast<std::size_t>(channels);
    std::memcpy(&out[0], stream.constData() + at, sizeof(float));
    if (channels >= 2)
        std::memcpy(&out[1], stream.constData() + at + sizeof(float), sizeof(float));
    else
        out[1] = out[0];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int channels = 1 + data[0] % 8;
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(channels);
    PcmFrames frames(channels);
    QByteArray stream;
    const auto completeFrames = [&stream, frameBytes] { return static_cast<std::size_t>(stream.size()) / frameBytes; };
    std::size_t taken = 0;
    std::vector<float> out;

    const auto takeAndCheck = [&](std::size_t asked) {
        const std::size_t whole = frames.wholeFrames();
        require(whole == completeFrames() - taken, "every complete frame waits, and nothing more");
        out.assign(2 * asked + 2, -1.0f);
        const std::size_t got = frames.takeStereo(out.data(), asked);
        require(got == std::min(asked, whole), "as many frames as asked for, as far as there are");
        for (std::size_t f = 0; f < got; ++f) {
            float want[2];
            expectedFrame(stream, channels, taken + f, want);
            require(std::memcmp(&out[2 * f], want, sizeof want) == 0, "each frame as the stream holds it");
        }
        require(out[2 * got] == -1.0f && out[2 * got + 1] == -1.0f, "nothing written past the frames taken");
        taken += got;
    };

    std::size_t at = 1;
    while (at < size) {
        const std::size_t asked = data[at++];
        const std::size_t length = std::min(asked, size - at);
        const QByteArray piece = fuzz::bytesOf(data + at, length);
        at += length;
        frames.append(piece);
        stream += piece;
        if (at < size)
            takeAndCheck(data[at++]);
    }
    takeAndCheck(completeFrames());
    require(frames.wholeFrames() == 0, "at the end no complete frame is left");
    require(taken == completeFrames(), "every complete frame came out");
    return 0;
}
