/*
 * Opens one sound file through libsndfile and reads it as floats, and tells file versions apart by
 * path, size and modification time. The constructor leaves either an open handle or a problem
 * text, and reads and seeks without a handle report failure. Stereo reads go through
 * readInterleaved, directly for two channels and by way of the scratch buffer otherwise.
 */
#include "playback/lanefile.h"

#include <QFile>
#include <QFileInfo>

#include <sndfile.h>

#include <algorithm>

namespace velmo {

std::optional<FileIdentity> fileIdentity(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return FileIdentity{info.absoluteFilePath(), info.size(), info.lastModified().toMSecsSinceEpoch()};
}

QString missingFileProblem()
{
    return QStringLiteral("The file is missing.");
}

QString changedFileProblem()
{
    return QStringLiteral("The file changed on disk; open the player again to hear it.");
}

LaneFile::LaneFile(const QString& path)
{
    if (!QFileInfo(path).isFile()) {
        m_problem = missingFileProblem();
        return;
    }
    SF_INFO info{};
    m_file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!m_file) {
        // There is no handle to ask after a failed open; null asks libsndfile for the error of
        // that open.
        m_problem = QStringLiteral("The file cannot be read: %1.").arg(QString::fromLocal8Bit(sf_strerror(nullptr)));
        return;
    }
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0) {
        sf_close(m_file);
        // The null handle makes ok() false and keeps the destructor from closing the file twice.
        m_file = nullptr;
        m_problem = QStringLiteral("The file cannot be read: it holds no sound.");
        return;
    }
    // Floats in [-1, 1] from integer formats; a float file's own values as they are.
    sf_command(m_file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    m_rate = info.samplerate;
    m_channels = info.channels;
    m_frames = info.frames;
}

LaneFile::~LaneFile()
{
    if (m_file)
        sf_close(m_file);
}

qint64 LaneFile::readInterleaved(float* samples, qint64 frames)
{
    if (!m_file)
        return -1;
    const sf_count_t read = sf_readf_float(m_file, samples, frames);
    // Frames read before an error are still delivered; only an empty read with an error set counts
    // as a failure.
    if (read == 0 && sf_error(m_file) != SF_ERR_NO_ERROR)
        return -1;
    return read;
}

qint64 LaneFile::readStereo(float* stereo, qint64 frames)
{
    if (m_channels == 2)
        return readInterleaved(stereo, frames);
    // Grown outside the audio callback: the stream reads on a thread of its own.
    m_scratch.resize(size_t(frames * m_channels));
    // A result of -1 skips the loop and is passed on.
    const qint64 read = readInterleaved(m_scratch.data(), frames);
    for (qint64 i = 0; i < read; ++i) {
        // With 6 channels, frame 10 starts at sample 60: samples 60 and 61 go to stereo 20 and 21.
        const float* frame = m_scratch.data() + i * m_channels;
        stereo[2 * i] = frame[0];
        stereo[2 * i + 1] = m_channels == 1 ? frame[0] : frame[1];
    }
    return read;
}

bool LaneFile::seek(qint64 frame)
{
    if (!m_file)
        return false;
    return sf_seek(m_file, std::clamp<qint64>(frame, 0, m_frames), SEEK_SET) >= 0;
}

} // namespace velmo
