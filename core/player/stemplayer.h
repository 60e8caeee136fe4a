#pragma once

#include "core/player/finishedsong.h"
#include "core/player/lanepeaks.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace velmo {

// One finished song open for listening: a lane per file of its final folder, all
// played from one position and mixed live. The window shows it and asks it to
// play, pause, seek, solo, mute and set a lane's volume; the playback layer
// decodes, computes the peaks off the UI thread and plays through the sound
// output (app/ hands the window the factory, as it hands it the engine's).
//
// Lives in the UI thread: every call is made there and every signal arrives
// there. Positions and lengths are in frames of the song's sample rate.
class StemPlayer : public QObject {
    Q_OBJECT
public:
    struct Lane {
        QString name; // the file's name without its extension: "vocals", "guitar", "other"
        QString path;
        // Empty while the lane is fine; otherwise what is wrong with its file, as
        // the lane says it ("The file is missing.", ...). Such a lane is silent.
        QString problem;
        // Null until the file's length is known; then filled as they are computed.
        std::shared_ptr<const LanePeaks> peaks;
        bool solo = false;
        bool muted = false;
        double volume = 1.0; // 0 to 1
    };

    using QObject::QObject;

    virtual const FinishedSong& song() const = 0;
    virtual int laneCount() const = 0;
    virtual Lane lane(int index) const = 0;

    // 0 until the lanes' files are known: the longest lane's length and their rate.
    virtual qint64 lengthFrames() const = 0;
    virtual int sampleRate() const = 0;
    // The playhead: the frame being heard now (while paused, where play resumes).
    virtual qint64 position() const = 0;
    virtual bool isPlaying() const = 0;
    // Empty while sound can play; otherwise why not, as the player says it
    // ("No sound output is available."). The waveforms show either way.
    virtual QString outputProblem() const = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(qint64 frame) = 0;
    // While any lane is solo, only the solo lanes sound; a muted lane never does.
    virtual void setSolo(int lane, bool solo) = 0;
    virtual void setMuted(int lane, bool muted) = 0;
    virtual void setVolume(int lane, double volume) = 0;

Q_SIGNALS:
    // The lane's problem, peaks (as they grow), solo, mute or volume changed.
    void laneChanged(int lane);
    // Playing or paused, the output's problem, the length or the rate changed.
    void playbackChanged();
};

// Opens a finished song for listening; app/ chooses what plays it.
using StemPlayerFactory = std::function<std::unique_ptr<StemPlayer>(const FinishedSong& song)>;

} // namespace velmo
