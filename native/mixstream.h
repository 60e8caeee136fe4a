#pragma once

#include "native/samplewindow.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace velmo {

class AudioDecoder;

// A file's mix as the separator reads it. The first pass over the decoder measures
// it as separate.py does (`ref = wav.mean(0)`, its mean and unbiased standard
// deviation); the second streams it, normalised by them, into a window that the
// separator lets go of from the front, so a long file never sits in memory.
//
// One thread; the decoder's cancel() (any thread) ends either pass with CancelledByUser.
class MixStream {
public:
    MixStream(AudioDecoder& decoder, QString path);

    // The first pass. Throws AudioError for a file without audio, and what the decoder throws.
    void measure();
    std::int64_t length() const { return m_length; }
    float mean() const { return m_mean; }
    float deviation() const { return m_deviation; }
    // A silent or constant mix has no deviation to normalise by.
    bool varies() const;

    // Starts the second pass.
    void restart();
    // Decodes up to track position `end` (at most the length). Throws AudioError when
    // the file decodes shorter than it did the first time.
    void decodeTo(std::int64_t end);
    // The normalised mix from track position `start` for `count` samples, planar
    // [2][count], zero outside the track. What it covers within the track must be decoded.
    // Only reads: several threads may copy at once.
    void copy(std::int64_t start, std::int64_t count, float* planar) const;
    // Lets go of what lies before `position`.
    void dropBefore(std::int64_t position) { m_window.dropBefore(position); }
    // Decodes the rest and checks that the second pass ended where the first did.
    void finish();

private:
    AudioDecoder& m_decoder;
    QString m_path;
    std::int64_t m_length = 0;
    float m_mean = 0;
    float m_deviation = 0;
    SampleWindow m_window{2};
    std::vector<float> m_chunk;
};

} // namespace velmo
