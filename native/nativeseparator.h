#pragma once

#include "core/common/constants.h"
#include "core/model/knownmodels.h"
#include "core/model/modeldescription.h"
#include "native/nativejob.h"
#include "native/segmentnetwork.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace velmo {

class AudioDecoder;
class MixStream;
class OverlapAdd;
class SegmentWorker;

// Where the separator finds ffmpeg, and the shift offsets' source.
struct NativeSeparatorOptions {
    QString ffmpeg = QStringLiteral("ffmpeg");
    QString ffprobe = QStringLiteral("ffprobe");
    // Draws one shift offset in [0, NativeSeparator::MAX_SHIFT] (22050): for
    // each sub-model in order, for each of its shifts in order, as demucs draws
    // random.randint(0, max_shift). Empty: uniformly at random.
    std::function<std::int64_t()> shiftOffset;
    // With no shiftOffset: seeds each file's draws, so that a file separates to the
    // same bytes every time (reproducible runs); empty seeds them from the system.
    std::optional<std::uint64_t> shiftSeed;
};

// Separates a file into stems as demucs 4.0.1's separate.py does with a model's bag,
// sub-model networks behind SegmentNetwork:
//
//  - decodes through ffmpeg as demucs's AudioFile does (44.1 kHz, stereo),
//    normalises by the mix's mean and standard deviation and back;
//  - applies every sub-model as apply_model does: random shifts of up to half a
//    second, 7.8-s segments with a quarter overlap and triangular weights,
//    HTDemucs's STFT, network, inverse STFT and time branch, and combines the
//    sub-models' sources by the bag's weights. A specialist's network computes its
//    own source alone (htdemucs_ft's four), a model that is a bag of its own all of
//    its sources in one network (htdemucs, htdemucs_6s); only the networks that
//    weigh in on the stems asked for run;
//  - writes float32 WAVs, clamped to +-0.99, as save_audio does.
//
// It streams, in stages of their own: the file is decoded twice (MixStream, once
// for its statistics), and a region of it (a block of segments) is finished by
// every sub-model and every shift before the next one starts; each segment goes
// through a SegmentWorker, its weighted output into OverlapAdd, and the stems are
// written as they become final (StemWriter). Within a block the sub-models run one
// after another, and only the one running holds its network
// (SegmentNetwork::release). Where a network runs several segments at once, as
// many workers run them side by side and their results are added in the rounds'
// order. Memory does not grow with the song's length.
//
// Unlike demucs: a silent (or constant) file gives silent stems, not NaN; the
// stems take their names only once all are complete, and a failed or
// cancelled file leaves no song folder behind.
//
// Threads: one separate() at a time, on a thread that must outlive the ffmpeg
// children it starts (see ChildProcess); the workers run on threads of their own
// that end before each group of segments is added; the stop from any thread.
class NativeSeparator {
public:
    static constexpr std::int64_t MAX_SHIFT = SAMPLE_RATE / 2;

    // Called on separate()'s thread once the file's statistics are in (0, total,
    // 0) and after every segment: the share of the file done, as the batch counts the Python engine's progress bars:
    // pass_idx of total_passes (sub-models x shifts), pass_pct 0..100 within it. Monotone; the last report is
    // (total_passes - 1, 100).
    using Progress = std::function<void(int pass_idx, int total_passes, int pass_pct)>;

    // One network per sub-model of `model`'s bag, in its order, all of the same segment
    // size, each computing its sub-model's own source or all of the model's sources.
    // The first file starts with network `held` (the last when -1), the one its maker
    // compiled, when that file needs it.
    explicit NativeSeparator(std::vector<std::unique_ptr<SegmentNetwork>> models, NativeSeparatorOptions options = {},
                             ModelDescription model = defaultModel(), int held = -1);
    ~NativeSeparator();
    NativeSeparator(const NativeSeparator&) = delete;
    NativeSeparator& operator=(const NativeSeparator&) = delete;

    // Throws CancelledByUser once `stop` is requested (at once: the network run and
    // the decoder in hand are interrupted), and Failure when the file cannot be read,
    // the stems cannot be written or a network fails.
    void separate(const NativeJob& job, const Progress& progress, std::stop_token stop = {});

    const ModelDescription& model() const { return m_model; }

private:
    struct SegmentTask;
    void throwIfCancelled() const;
    // What a stop interrupts: every network's run and the decoder in hand.
    void interrupt();
    // Runs sub-model `model` over `tasks`, side by side as far as its network allows,
    // and adds each result to `sums` in the tasks' order, calling oneDone after each.
    void runSegments(int model, const std::vector<SegmentTask>& tasks, const MixStream& mix, OverlapAdd& sums,
                     const std::vector<bool>& needed, const std::function<void()>& oneDone);
    // Releases the network in use before `model`'s runs (see SegmentNetwork::release).
    void useModel(int model);

    std::vector<std::unique_ptr<SegmentNetwork>> m_models;
    NativeSeparatorOptions m_options;
    ModelDescription m_model;
    // For each network, the model's source of each of its outputs.
    std::vector<std::vector<int>> m_outputs;
    std::vector<std::unique_ptr<SegmentWorker>> m_workers; // planned once, on the maker's thread
    int m_inUse = -1;                                      // the network not released, if any
    std::stop_token m_stop;                                // the call's, for the workers too
    std::mutex m_decoderMutex;                             // guards m_decoder against interrupt()
    AudioDecoder* m_decoder = nullptr;
};

} // namespace velmo
