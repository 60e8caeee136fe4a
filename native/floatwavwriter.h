#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmo {

// Writes a 32-bit float WAV file byte for byte as torchaudio 0.13 (through sox)
// writes one for demucs's --float32: RIFF, an 18-byte "fmt " chunk of
// WAVE_FORMAT_IEEE_FLOAT (cbSize 0), a "fact" chunk with the frame count, then
// "data". The frame count is given up front, so the header is final from the
// start and the samples stream after it.
//
// Every failure of the file system is a Failure("OSError") with the system's
// reason, as Python words an OSError: "[Errno 28] No space left on device: 'path'".
class FloatWavWriter {
public:
    // Creates (or truncates) the file and writes the header.
    FloatWavWriter(const QString& path, int channels, int sampleRate, std::uint64_t frames);
    ~FloatWavWriter();
    FloatWavWriter(const FloatWavWriter&) = delete;
    FloatWavWriter& operator=(const FloatWavWriter&) = delete;

    void write(const float* interleaved, std::size_t frames);
    // Writes out what is buffered and closes the file; throws Failure when the
    // samples written fall short of the frame count or the file system refuses.
    void close();

    // The file's header for the given format and length.
    static std::vector<char> header(int channels, int sampleRate, std::uint64_t frames);

private:
    void flush();
    [[noreturn]] void fail(int error) const;

    QString m_path;
    int m_fd = -1;
    int m_channels;
    std::uint64_t m_frames;
    std::uint64_t m_written = 0;
    std::vector<char> m_buffer;
};

} // namespace velmo
