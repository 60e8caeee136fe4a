#include "core/run/songfinalisation.h"

#include "core/common/failure.h"
#include "core/output/partialoutputs.h"
#include "core/output/placement.h"
#include "core/output/songconversion.h"
#include "core/output/sourceprobe.h"
#include "core/output/stemcheck.h"
#include "core/output/stemcombination.h"
#include "core/process/programbeside.h"

namespace velmo {

SongOutput OutputFinalisation::plan(const QString& filepath, const BatchParams& params)
{
    SongOutput song = songOutput(filepath, params.output_dir, params.selected_stems, params.format, params.rate,
                                 params.model, params.complement);
    if (song.rate == OutputRate::Model && !song.convertsStems() && !song.subtractsComplement())
        return song;
    const QString ffprobe = programBeside(m_findFfmpeg(), QStringLiteral("ffprobe"));
    // The minus complement decodes the source as the engines do, which its channels decide.
    if (song.subtractsComplement())
        song.sourceChannels = probeChannels(ffprobe, filepath);
    if (song.rate == OutputRate::Source) {
        // Asked before the engine runs: a song that cannot be written is refused at
        // once, not after its separation.
        const int rate = probeSampleRate(ffprobe, filepath);
        if (!takesSampleRate(song.format, rate))
            throw Failure(QStringLiteral("FormatError"),
                          QStringLiteral("%1 cannot hold the source's %2 Hz: choose \"%3\" or another format")
                              .arg(song.format.label)
                              .arg(rate)
                              .arg(outputRateLabel(OutputRate::Model)));
        song.sampleRate = rate;
    }
    if (song.format.tags != TagStyle::WavChunks)
        song.tags = probeSourceTags(ffprobe, filepath);
    return song;
}

void OutputFinalisation::refuseInvalidStems(const QString& engine_folder) const
{
    velmo::refuseInvalidStems(engine_folder);
}

void OutputFinalisation::finalise(const SongOutput& song, std::stop_token stop)
{
    // The minus complement is made from the source: what an engine wrote of the other
    // stems is no result.
    if (song.subtractsComplement())
        removeEngineStemsBut(song.engineFolder, song.selectedStems);
    if (song.convertsStems()) {
        convertSong(song, m_findFfmpeg(), std::move(stop));
        return;
    }
    placeEngineOutput(song.engineFolder, song.source, song.finalFolder);
    if (song.subtractsComplement()) {
        subtractComplement(song, m_findFfmpeg(), std::move(stop));
        return;
    }
    const qsizetype selected = song.selectedStems.size();
    if (selected == 1)
        _rename_two_stems(song.finalFolder, song.selectedStems.first());
    else if (selected > 1 && !song.restStems().isEmpty())
        _merge_rest(song.finalFolder, song.selectedStems, m_findFfmpeg, song.model.stems());
}

} // namespace velmo
