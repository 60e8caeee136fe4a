#pragma once

#include "core/output/songoutput.h"
#include "core/run/batchparams.h"

#include <QString>

#include <functional>
#include <stop_token>

namespace velmo {

// What becomes of a song around its engine: its output worked out before the
// engine runs (where the engine writes, where the files go, in which format and
// rate), and the engine's stems made into the song's files afterwards. Runs on the
// batch worker.
class SongFinalisation {
public:
    virtual ~SongFinalisation() = default;
    // The song's output for the batch's choices. Throws Failure when the source
    // cannot be made into them (a rate the format cannot hold).
    virtual SongOutput plan(const QString& filepath, const BatchParams& params) = 0;
    // Throws InvalidSamples when a stem the engine wrote holds a sample that is not a
    // finite number: the song fails before anything of it is placed.
    virtual void refuseInvalidStems(const QString& engine_folder) const = 0;
    // Turns what the engine wrote into the song's files. Throws Failure, or
    // CancelledByUser when `stop` ended it and nothing of it took its place.
    virtual void finalise(const SongOutput& song, std::stop_token stop) = 0;
};

// The real one. In the engines' own format and rate the design's steps: placement
// with the source's metadata, then by the number of selected stems the one-stem
// complement's rename or the rest stems' mix by ffmpeg, which a Cancel does not
// reach. In any other format or rate the conversion of every file by ffmpeg
// (convertSong), which a Cancel stops at once. `findFfmpeg` names ffmpeg, asked
// afresh for every song; the ffprobe beside it tells the source's rate and tags.
class OutputFinalisation final : public SongFinalisation {
public:
    explicit OutputFinalisation(std::function<QString()> findFfmpeg) : m_findFfmpeg(std::move(findFfmpeg)) {}

    SongOutput plan(const QString& filepath, const BatchParams& params) override;
    void refuseInvalidStems(const QString& engine_folder) const override;
    void finalise(const SongOutput& song, std::stop_token stop) override;

private:
    std::function<QString()> m_findFfmpeg;
};

} // namespace velmo
