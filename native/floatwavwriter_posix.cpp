#include "native/floatwavwriter.h"

#include "core/common/failure.h"
#include "core/common/oserror.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace velmo {

namespace {

constexpr std::size_t BUFFER_BYTES = 1 << 20;
constexpr std::uint64_t HEADER_BYTES = 58;

void put16(std::vector<char>& out, std::uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::vector<char>& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((v >> shift) & 0xff));
}

void putTag(std::vector<char>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}

QString osError(int error, const QString& path)
{
    return errnoMessage(error, path);
}

} // namespace

std::vector<char> FloatWavWriter::header(int channels, int sampleRate, std::uint64_t frames)
{
    const auto blockAlign = static_cast<std::uint32_t>(channels) * 4;
    const auto dataBytes = static_cast<std::uint32_t>(frames * blockAlign);
    std::vector<char> out;
    putTag(out, "RIFF");
    put32(out, static_cast<std::uint32_t>(HEADER_BYTES - 8) + dataBytes);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 18);
    put16(out, 3); // WAVE_FORMAT_IEEE_FLOAT
    put16(out, static_cast<std::uint16_t>(channels));
    put32(out, static_cast<std::uint32_t>(sampleRate));
    put32(out, static_cast<std::uint32_t>(sampleRate) * blockAlign);
    put16(out, static_cast<std::uint16_t>(blockAlign));
    put16(out, 32);
    put16(out, 0); // cbSize
    putTag(out, "fact");
    put32(out, 4);
    put32(out, static_cast<std::uint32_t>(frames));
    putTag(out, "data");
    put32(out, dataBytes);
    return out;
}

FloatWavWriter::FloatWavWriter(const QString& path, int channels, int sampleRate, std::uint64_t frames)
    : m_path(path), m_channels(channels), m_frames(frames)
{
    if (frames * static_cast<std::uint64_t>(channels) * 4 > std::numeric_limits<std::uint32_t>::max() - HEADER_BYTES)
        throw Failure(QStringLiteral("OSError"), QStringLiteral("%1: too long for a WAV file").arg(path));
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0)
        fail(errno);
    m_buffer.reserve(BUFFER_BYTES);
    m_buffer = header(channels, sampleRate, frames);
}

FloatWavWriter::~FloatWavWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void FloatWavWriter::fail(int error) const
{
    throw Failure(QStringLiteral("OSError"), osError(error, m_path));
}

void FloatWavWriter::flush()
{
    const char* data = m_buffer.data();
    std::size_t left = m_buffer.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    m_buffer.clear();
}

void FloatWavWriter::write(const float* interleaved, std::size_t frames)
{
    // Little-endian floats, as this machine holds them.
    static_assert(std::numeric_limits<float>::is_iec559);
    const auto* bytes = reinterpret_cast<const char*>(interleaved);
    std::size_t left = frames * static_cast<std::size_t>(m_channels) * sizeof(float);
    while (left > 0) {
        const std::size_t take = std::min(left, BUFFER_BYTES - std::min(BUFFER_BYTES, m_buffer.size()));
        m_buffer.insert(m_buffer.end(), bytes, bytes + take);
        bytes += take;
        left -= take;
        if (m_buffer.size() >= BUFFER_BYTES)
            flush();
    }
    m_written += frames;
}

void FloatWavWriter::close()
{
    if (m_written != m_frames)
        throw Failure(QStringLiteral("OSError"),
                      QStringLiteral("%1: %2 frames written of %3").arg(m_path).arg(m_written).arg(m_frames));
    flush();
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        fail(errno);
}

} // namespace velmo
