#pragma once

#include "core/player/stemplayer.h"
#include "playback/audiooutput.h"
#include "playback/lanefile.h"

#include <QFileSystemWatcher>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace velmo {

class BlockRing;
class LaneMixer;
class PeakCache;
class StreamFeeder;

// A finished song in the player, played for real: each lane's file opened and its
// peaks computed on a thread of its own (a long file's sketched across its whole
// length first, for a waveform at once) or taken from the cache, the lanes read
// in lockstep by the stream and mixed live by the sound output. A lane whose file
// is missing, cannot be read, has another sample rate than the song or changes
// on disk while it is open says so and stays silent; the others play on.
// The UI thread's, as StemPlayer is.
class SongPlayback final : public StemPlayer {
    Q_OBJECT
public:
    SongPlayback(const FinishedSong& song, std::shared_ptr<PeakCache> cache, QObject* parent = nullptr);
    ~SongPlayback() override;

    const FinishedSong& song() const override { return m_song; }
    int laneCount() const override { return int(m_lanes.size()); }
    Lane lane(int index) const override;
    qint64 lengthFrames() const override { return m_length; }
    int sampleRate() const override { return m_rate; }
    qint64 position() const override;
    bool isPlaying() const override { return m_playing; }
    QString outputProblem() const override { return m_output.problem(); }

    void play() override;
    void pause() override;
    void seek(qint64 frame) override;
    void setSolo(int lane, bool solo) override;
    void setMuted(int lane, bool muted) override;
    void setVolume(int lane, double volume) override;

    // For benchmarks and tests: whether every lane's file is known (read or found
    // wanting), the output's underruns, the mixer's callbacks that found the
    // stream behind, and whether the audio thread runs at real-time priority.
    bool lanesKnown() const { return m_mixer != nullptr || m_knownLanes == laneCount(); }
    quint64 underruns() const { return m_output.underruns(); }
    quint64 starvedCallbacks() const;
    bool audioRealtime() const { return m_output.realtime(); }

private:
    struct LaneState {
        Lane lane;
        std::optional<FileIdentity> identity; // as the file was when its lane opened it
        int rate = 0;
        qint64 frames = 0;
        bool known = false;
        std::jthread job; // opens the file and computes its peaks
    };

    void startLane(int index);
    // The lane job's findings, on the UI thread.
    void laneOpened(int index, const std::optional<FileIdentity>& identity, int rate, qint64 frames,
                    const QString& problem, std::shared_ptr<const LanePeaks> peaks);
    void startStream();
    void setProblem(int index, const QString& problem);
    void fileChanged(const QString& path);
    void outputProblemChanged();
    void updateGains();

    FinishedSong m_song;
    std::shared_ptr<PeakCache> m_cache;
    std::vector<std::unique_ptr<LaneState>> m_lanes;
    int m_knownLanes = 0;
    qint64 m_length = 0;
    int m_rate = 0;
    qint64 m_position = 0; // the playhead while no stream holds it
    bool m_playing = false;
    bool m_held = false; // paused with the stream held where it was
    QFileSystemWatcher m_watcher;
    // Declared in the order they are built and used; the output goes first, then
    // the stream, then what they share.
    std::unique_ptr<BlockRing> m_ring;
    std::unique_ptr<LaneMixer> m_mixer;
    std::unique_ptr<StreamFeeder> m_feeder;
    AudioOutput m_output;
};

} // namespace velmo
