#include "native/audiodecoder.h"

#include "core/common/constants.h"
#include "core/common/failure.h"
#include "core/process/childprocess.h"
#include "native/probeoutput.h"

#include <QFileInfo>

namespace velmo {

namespace {

Failure unreadable(const QString& path, const QString& why)
{
    return Failure(QStringLiteral("AudioError"), QStringLiteral("Could not load file %1: %2").arg(path, why));
}

} // namespace

AudioDecoder::AudioDecoder(QString path, QString ffmpeg, QString ffprobe)
    : m_path(QFileInfo(path).absoluteFilePath()), m_ffmpeg(std::move(ffmpeg)), m_ffprobe(std::move(ffprobe))
{
}

AudioDecoder::~AudioDecoder()
{
    std::shared_ptr<ChildProcess> child;
    {
        std::lock_guard lock(m_childMutex);
        child = std::move(m_child);
    }
    // ChildProcess's destructor ends and collects a child still running.
}

void AudioDecoder::throwIfCancelled() const
{
    if (m_cancelled.load())
        throw CancelledByUser();
}

std::shared_ptr<ChildProcess> AudioDecoder::launch(const QString& program, const QStringList& arguments)
{
    std::shared_ptr<ChildProcess> child = ChildProcess::start(program, arguments);
    std::lock_guard lock(m_childMutex);
    m_child = child;
    // A cancel() that came while the child started must still reach it.
    if (m_cancelled.load())
        child->terminate();
    return child;
}

QByteArray AudioDecoder::runToEnd(const QString& program, const QStringList& arguments, int& exitCode)
{
    const std::shared_ptr<ChildProcess> child = launch(program, arguments);
    QByteArray output;
    for (QByteArray chunk = child->read(); !chunk.isEmpty(); chunk = child->read())
        output += chunk;
    child->waitForExit();
    {
        std::lock_guard lock(m_childMutex);
        m_child.reset();
    }
    exitCode = child->reap();
    throwIfCancelled();
    return output;
}

void AudioDecoder::probe()
{
    // demucs's _read_info.
    int code = 0;
    const QByteArray json =
        runToEnd(m_ffprobe,
                 {QStringLiteral("-loglevel"), QStringLiteral("panic"), m_path, QStringLiteral("-print_format"),
                  QStringLiteral("json"), QStringLiteral("-show_format"), QStringLiteral("-show_streams")},
                 code);
    if (code != 0)
        throw unreadable(m_path, QStringLiteral("FFmpeg could not read the file."));
    const ProbedAudioStream stream = parseProbeOutput(json);
    m_streamIndex = stream.index;
    m_channels = stream.channels;
    if (m_streamIndex < 0)
        throw unreadable(m_path, QStringLiteral("it holds no audio stream."));
    if (m_channels < 1)
        throw unreadable(m_path, QStringLiteral("its audio stream has no channels."));
}

void AudioDecoder::start()
{
    throwIfCancelled();
    if (m_streamIndex < 0)
        probe();
    {
        std::lock_guard lock(m_childMutex);
        m_child.reset();
    }
    m_frames = PcmFrames(m_channels);
    // AudioFile.read's command, writing to our pipe instead of a temporary file.
    // The pipe carries the child's standard error as well, so ffmpeg says
    // nothing at all ("quiet" rather than "panic") and never reads our input.
    launch(m_ffmpeg, {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("quiet"),
                      QStringLiteral("-i"), m_path, QStringLiteral("-map"), QStringLiteral("0:%1").arg(m_streamIndex),
                      QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("f32le"),
                      QStringLiteral("-ar"), QString::number(SAMPLE_RATE), QStringLiteral("pipe:1")});
    m_ended = false;
}

void AudioDecoder::finishDecoding()
{
    std::shared_ptr<ChildProcess> child;
    {
        std::lock_guard lock(m_childMutex);
        child = m_child;
    }
    child->waitForExit();
    {
        std::lock_guard lock(m_childMutex);
        m_child.reset();
    }
    const int code = child->reap();
    m_ended = true;
    throwIfCancelled();
    if (code != 0)
        throw unreadable(m_path, QStringLiteral("FFmpeg could not read the file."));
}

std::size_t AudioDecoder::read(float* interleaved, std::size_t frames)
{
    throwIfCancelled();
    std::size_t done = 0;
    while (done < frames && !m_ended) {
        if (m_frames.wholeFrames() == 0) {
            std::shared_ptr<ChildProcess> child;
            {
                std::lock_guard lock(m_childMutex);
                child = m_child;
            }
            const QByteArray chunk = child ? child->read() : QByteArray();
            if (chunk.isEmpty()) {
                finishDecoding();
                break;
            }
            m_frames.append(chunk);
            continue;
        }
        done += m_frames.takeStereo(interleaved + 2 * done, frames - done);
    }
    throwIfCancelled();
    return done;
}

void AudioDecoder::cancel()
{
    m_cancelled.store(true);
    std::lock_guard lock(m_childMutex);
    if (m_child)
        m_child->terminate();
}

} // namespace velmo
