#pragma once

#include <QIODevice>
#include <QtGlobal>

#include <vector>

namespace velmo {

class LaneMixer;

// The sound output's source in pull mode: each read is one call of the mixer, on
// the output's thread, into the output's own buffer (float samples) or through a
// buffer made once (16-bit samples, for an output that takes no floats). Ends
// where the song ends.
class MixDevice final : public QIODevice {
public:
    enum class Samples { Float, Int16 };

    MixDevice(LaneMixer& mixer, Samples samples);

    bool isSequential() const override { return true; }
    // Asked by the sound server's thread too: whether the song is over.
    bool atEnd() const override;
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    LaneMixer& m_mixer;
    Samples m_samples;
    std::vector<float> m_floats; // for 16-bit output: a second of frames
};

} // namespace velmo
