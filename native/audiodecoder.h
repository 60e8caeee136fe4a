#pragma once

#include "native/pcmframes.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

namespace velmo {

class ChildProcess;

// Decodes a file's first audio stream to 44.1 kHz stereo float samples through
// ffmpeg, as demucs's AudioFile(path).read(streams=0, samplerate=44100,
// channels=2) does: ffprobe names the stream and its channel count, ffmpeg
// decodes it to 32-bit float at 44.1 kHz on one thread (its own resampler, its
// own 8-bit and integer conversions), a mono stream is doubled and a stream of
// more channels keeps its first two. Unlike demucs the samples come through a
// pipe as ffmpeg produces them, so a long file never sits in memory.
//
// The children are started (and must be waited for) on the thread that uses
// the decoder: see ChildProcess. cancel() is for any thread.
class AudioDecoder {
public:
    AudioDecoder(QString path, QString ffmpeg, QString ffprobe);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // Runs ffprobe (once) and starts decoding from the beginning; again after
    // the end, or in the middle, for another pass over the same samples.
    void start();
    // Up to `frames` frames, interleaved left/right; fewer only at the end, which
    // is 0. Throws Failure when ffprobe or ffmpeg cannot read the file and
    // CancelledByUser after cancel().
    std::size_t read(float* interleaved, std::size_t frames);
    // Ends the child in hand at once; every later call throws CancelledByUser.
    void cancel();

private:
    void probe();
    void throwIfCancelled() const;
    QByteArray runToEnd(const QString& program, const QStringList& arguments, int& exitCode);
    std::shared_ptr<ChildProcess> launch(const QString& program, const QStringList& arguments);
    void finishDecoding();

    QString m_path;
    QString m_ffmpeg;
    QString m_ffprobe;
    int m_streamIndex = -1;
    int m_channels = 0;
    PcmFrames m_frames; // decoded bytes not yet read, an incomplete frame included
    bool m_ended = true;

    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_childMutex; // guards m_child against cancel()
    std::shared_ptr<ChildProcess> m_child;
};

} // namespace velmo
