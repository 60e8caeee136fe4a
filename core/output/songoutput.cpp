#include "core/output/songoutput.h"

#include "core/output/placement.h"
#include "core/output/stemcombination.h"

namespace velmo {

QStringList SongOutput::finalFiles() const
{
    return finalStemFiles(selectedStems, format.extension);
}

bool SongOutput::convertsStems() const
{
    return !(format == defaultOutputFormat()) || sampleRate != SAMPLE_RATE;
}

bool SongOutput::matchesSourceLength() const
{
    return rate == OutputRate::Source && sampleRate != SAMPLE_RATE;
}

SongOutput songOutput(const QString& filepath, const QString& output_dir, const QStringList& selected_stems,
                      const OutputFormat& format, OutputRate rate)
{
    SongOutput song;
    song.source = filepath;
    song.engineFolder = _get_demucs_dir(filepath, output_dir);
    song.finalFolder = finalFolder(filepath, output_dir);
    song.selectedStems = selected_stems;
    song.format = format;
    song.rate = rate;
    return song;
}

} // namespace velmo
