/*
 * Plays a song's files together as lanes. Each lane has a worker that opens its file, posts the
 * result to laneOpened() and then computes the peaks unless the cache has them. When the last lane
 * has reported, startStream() settles rate and length and builds the ring, the mixer and the
 * feeder; until then, play() only records the wish. Workers touch no lane state: they post queued
 * calls, so it changes on this object's thread alone. The playhead is the output's while playing
 * or held, and m_position otherwise.
 */
#include "playback/songplayback.h"

#include "playback/blockring.h"
#include "playback/lanegains.h"
#include "playback/lanemixer.h"
#include "playback/peakcache.h"
#include "playback/peakscan.h"
#include "playback/streamfeeder.h"

#include <QFileInfo>

#include <algorithm>

namespace velmo {

namespace {

// The stream reads this far ahead of the mix: blocks of 2048 frames, about two
// seconds at 44.1 kHz, a few megabytes for six lanes.
constexpr int kRingBlocks = 48;
constexpr int kBlockFrames = 2048;

QString rateProblem(int rate, int songRate)
{
    return QStringLiteral("Its sample rate (%1 Hz) is not the other stems' (%2 Hz).").arg(rate).arg(songRate);
}

} // namespace

SongPlayback::SongPlayback(const FinishedSong& song, std::shared_ptr<PeakCache> cache, QObject* parent)
    : StemPlayer(parent), m_song(song), m_cache(std::move(cache))
{
    for (const QString& path : m_song.files) {
        auto state = std::make_unique<LaneState>();
        state->lane.name = QFileInfo(path).completeBaseName();
        state->lane.path = path;
        m_lanes.push_back(std::move(state));
    }
    // Watched from the start: a change before its lane has opened it counts too.
    if (!m_song.files.isEmpty())
        m_watcher.addPaths(m_song.files);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &SongPlayback::fileChanged);
    connect(&m_output, &AudioOutput::problemChanged, this, &SongPlayback::outputProblemChanged);
    connect(&m_output, &AudioOutput::ended, this, [this] {
        m_playing = false;
        m_held = false;
        // Left at the end, so that the next play() starts from 0.
        m_position = m_length;
        Q_EMIT playbackChanged();
    });
    // Started last, when the lanes and the connections are in place.
    for (int index = 0; index < laneCount(); ++index)
        startLane(index);
}

SongPlayback::~SongPlayback()
{
    // All workers are asked to stop before the first join, so they wind down together. They must
    // be finished before the members go, because they post calls to this object.
    for (auto& state : m_lanes)
        state->job.request_stop();
    for (auto& state : m_lanes)
        if (state->job.joinable())
            state->job.join();
}

void SongPlayback::startLane(int index)
{
    const QString path = m_lanes[size_t(index)]->lane.path;
    std::shared_ptr<PeakCache> cache = m_cache;
    m_lanes[size_t(index)]->job = std::jthread([this, index, path, cache](std::stop_token stop) {
        // Taken before the file is opened: if it is rewritten in between, its peaks are kept under
        // the old identity, which a file of another size or time does not match.
        const std::optional<FileIdentity> identity = fileIdentity(path);
        LaneFile file(path);
        if (!file.ok()) {
            QMetaObject::invokeMethod(
                this,
                [this, index, identity, problem = file.problem()] { laneOpened(index, identity, 0, 0, problem, {}); },
                Qt::QueuedConnection);
            return;
        }
        std::shared_ptr<const LanePeaks> cached = identity && cache ? cache->find(*identity) : nullptr;
        // Stays null when the cache had the peaks; the worker then returns before it would use
        // them.
        auto peaks = cached ? std::shared_ptr<LanePeaks>()
                            : std::make_shared<LanePeaks>(file.frames(), kFramesPerPeak, sketchSizeFor(file.frames()));
        const std::shared_ptr<const LanePeaks> shown = cached ? cached : peaks;
        // Posted before the peaks are computed, so the lane can show them while they fill in.
        QMetaObject::invokeMethod(
            this,
            [this, index, identity, rate = file.sampleRate(), frames = file.frames(), shown] {
                laneOpened(index, identity, rate, frames, QString(), shown);
            },
            Qt::QueuedConnection);
        if (cached)
            return;
        const bool whole = computePeaks(file, *peaks, stop, [this, index] {
            QMetaObject::invokeMethod(
                this, [this, index] { Q_EMIT laneChanged(index); }, Qt::QueuedConnection);
        });
        // Peaks from a stopped or broken-off scan are not kept, or the next opening would take
        // them for the whole file's.
        if (whole && identity && cache)
            cache->keep(*identity, peaks);
    });
}

void SongPlayback::laneOpened(int index, const std::optional<FileIdentity>& identity, int rate, qint64 frames,
                              const QString& problem, std::shared_ptr<const LanePeaks> peaks)
{
    LaneState& state = *m_lanes[size_t(index)];
    state.identity = identity;
    state.rate = rate;
    state.frames = frames;
    state.known = true;
    state.lane.peaks = std::move(peaks);
    // A problem that the file watcher found while the lane was opening stays.
    if (state.lane.problem.isEmpty())
        state.lane.problem = problem;
    // Lanes that failed to open count too, or the stream would wait for them forever.
    ++m_knownLanes;
    Q_EMIT laneChanged(index);
    if (m_knownLanes == laneCount())
        startStream();
}

void SongPlayback::startStream()
{
    // The song's rate is its first readable lane's; the length its longest lane's.
    for (const auto& state : m_lanes) {
        if (state->lane.problem.isEmpty() && state->rate > 0) {
            m_rate = state->rate;
            break;
        }
    }
    for (int index = 0; index < laneCount(); ++index) {
        LaneState& state = *m_lanes[size_t(index)];
        // With lanes at 44100, 48000 and 44100 Hz, the second gets a problem and its length is not
        // counted. Lanes that already have a problem are passed over.
        if (state.lane.problem.isEmpty() && state.rate != m_rate)
            setProblem(index, rateProblem(state.rate, m_rate));
        else if (state.lane.problem.isEmpty())
            m_length = std::max(m_length, state.frames);
    }
    if (m_rate > 0) {
        m_ring = std::make_unique<BlockRing>(kRingBlocks, laneCount(), kBlockFrames);
        m_mixer = std::make_unique<LaneMixer>(*m_ring, m_length);
        // The callback is queued, so setProblem() runs on this object's thread whichever thread
        // reports the change.
        m_feeder = std::make_unique<StreamFeeder>(m_song.files, m_length, *m_ring, [this](int lane) {
            QMetaObject::invokeMethod(
                this, [this, lane] { setProblem(lane, changedFileProblem()); }, Qt::QueuedConnection);
        });
        // The mixer begins with every gain at 1; this brings in what was set while the lanes were
        // opening, before the output can start.
        updateGains();
        m_output.setSource(m_mixer.get(), m_rate);
        // Carries out a play() that came before the stream existed.
        if (m_playing)
            m_output.start(m_position, m_feeder->seek(m_position));
    } else {
        // No lane can be played, so a waiting play() is dropped.
        m_playing = false;
    }
    Q_EMIT playbackChanged();
}

StemPlayer::Lane SongPlayback::lane(int index) const
{
    if (index < 0 || index >= laneCount())
        return {};
    return m_lanes[size_t(index)]->lane;
}

qint64 SongPlayback::position() const
{
    // While held, m_position is out of date, since pause() does not update it.
    return m_playing || m_held ? m_output.heard() : m_position;
}

quint64 SongPlayback::starvedCallbacks() const
{
    return m_mixer ? m_mixer->starvedCallbacks() : 0;
}

void SongPlayback::play()
{
    if (m_playing)
        return;
    m_playing = true;
    if (m_mixer) {
        // A held output goes on where it paused, without a seek in the feeder.
        if (m_held) {
            m_output.resume();
        } else {
            // From the end, play starts the song again.
            if (m_position >= m_length)
                m_position = 0;
            m_output.start(m_position, m_feeder->seek(m_position));
        }
    }
    m_held = false;
    Q_EMIT playbackChanged();
}

void SongPlayback::pause()
{
    if (!m_playing)
        return;
    m_playing = false;
    if (m_mixer) {
        m_output.pause();
        // Set only when there is an output to resume; before that, pausing just withdraws the
        // waiting play().
        m_held = true;
    }
    Q_EMIT playbackChanged();
}

void SongPlayback::seek(qint64 frame)
{
    m_position = std::clamp<qint64>(frame, 0, m_length);
    if (m_mixer) {
        if (m_playing)
            m_output.start(m_position, m_feeder->seek(m_position));
        else
            m_output.stop(m_position);
    }
    // After a seek the paused output is no longer at the right place, so the next play() must
    // start afresh from m_position.
    m_held = false;
    Q_EMIT playbackChanged();
}

void SongPlayback::setSolo(int lane, bool solo)
{
    if (lane < 0 || lane >= laneCount() || m_lanes[size_t(lane)]->lane.solo == solo)
        return;
    m_lanes[size_t(lane)]->lane.solo = solo;
    updateGains();
    Q_EMIT laneChanged(lane);
}

void SongPlayback::setMuted(int lane, bool muted)
{
    if (lane < 0 || lane >= laneCount() || m_lanes[size_t(lane)]->lane.muted == muted)
        return;
    m_lanes[size_t(lane)]->lane.muted = muted;
    updateGains();
    Q_EMIT laneChanged(lane);
}

void SongPlayback::setVolume(int lane, double volume)
{
    // Clamped before the comparison, so 1.5 on a lane already at 1 changes nothing and emits
    // nothing.
    volume = std::clamp(volume, 0.0, 1.0);
    if (lane < 0 || lane >= laneCount() || m_lanes[size_t(lane)]->lane.volume == volume)
        return;
    m_lanes[size_t(lane)]->lane.volume = volume;
    updateGains();
    Q_EMIT laneChanged(lane);
}

void SongPlayback::setProblem(int index, const QString& problem)
{
    Lane& lane = m_lanes[size_t(index)]->lane;
    // The first problem stays: a later one neither replaces it nor signals again.
    if (!lane.problem.isEmpty() || problem.isEmpty())
        return;
    lane.problem = problem;
    updateGains();
    Q_EMIT laneChanged(index);
}

void SongPlayback::fileChanged(const QString& path)
{
    for (int index = 0; index < laneCount(); ++index) {
        const LaneState& state = *m_lanes[size_t(index)];
        if (state.lane.path != path)
            continue;
        const std::optional<FileIdentity> now = fileIdentity(path);
        // A missing file is reported even before its lane has opened; a changed one needs the
        // identity from the opening to compare with.
        if (!now)
            setProblem(index, missingFileProblem());
        else if (state.known && state.identity && *now != *state.identity)
            setProblem(index, changedFileProblem());
    }
}

void SongPlayback::outputProblemChanged()
{
    // Nothing can be heard: the playhead stays where it was.
    if (!m_output.problem().isEmpty() && m_playing) {
        // Saved before the flags are cleared, because position() then answers from m_position.
        m_position = m_output.heard();
        m_playing = false;
        m_held = false;
    }
    Q_EMIT playbackChanged();
}

void SongPlayback::updateGains()
{
    // Nothing is lost by returning here: startStream() calls this again once the mixer exists.
    if (!m_mixer)
        return;
    std::vector<LaneControl> controls;
    // A lane with a problem counts as unplayable, so it gets gain 0 and its solo does not silence
    // the others.
    for (const auto& state : m_lanes)
        controls.push_back({state->lane.solo, state->lane.muted, state->lane.volume, state->lane.problem.isEmpty()});
    const std::vector<float> gains = laneGains(controls);
    for (size_t lane = 0; lane < gains.size(); ++lane)
        m_mixer->setGain(int(lane), gains[lane]);
}

} // namespace velmo
