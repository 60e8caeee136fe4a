/*
 * Gathers one song's paths, stem selection, format and rate into a single value and answers
 * questions about it. The queries compute from the current fields on each call, so their answers
 * follow a later change of sampleRate.
 */
#include "core/output/songoutput.h"

#include "core/output/placement.h"
#include "core/output/stemcombination.h"

namespace velmo {

QStringList SongOutput::finalFiles() const
{
    return finalStemFiles(selectedStems, format.extension, model.stems());
}

QStringList SongOutput::restStems() const
{
    return velmo::restStems(selectedStems, model.stems());
}

bool SongOutput::subtractsComplement() const
{
    // With no stem or every stem of the model selected, finalStemFiles names no complement, so
    // there is nothing to subtract for.
    return complement == Complement::Minus && !selectedStems.isEmpty() && !restStems().isEmpty();
}

bool SongOutput::convertsStems() const
{
    return !(format == defaultOutputFormat()) || sampleRate != SAMPLE_RATE;
}

bool SongOutput::matchesSourceLength() const
{
    // Stays false while sampleRate is still the default, so ask only once the source's rate is in
    // place.
    return rate == OutputRate::Source && sampleRate != SAMPLE_RATE;
}

SongOutput songOutput(const QString& filepath, const QString& output_dir, const QStringList& selected_stems,
                      const OutputFormat& format, OutputRate rate, const ModelDescription& model, Complement complement)
{
    SongOutput song;
    song.source = filepath;
    song.model = model;
    song.complement = complement;
    song.engineFolder = _get_demucs_dir(filepath, output_dir, model.name);
    song.finalFolder = finalFolder(filepath, output_dir);
    song.selectedStems = selected_stems;
    song.format = format;
    song.rate = rate;
    return song;
}

} // namespace velmo
