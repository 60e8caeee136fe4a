/*
 * Turns a batch's job into the one the native separator takes, settling the song folder and the
 * stem choice.
 */
#include "native/nativejob.h"

#include "core/output/placement.h"

namespace velmo {

// Selecting 4 of 4 stems fails the strict size test, so onlyStems stays empty.
NativeJob nativeJob(const EngineJob& job)
{
    NativeJob native;
    native.filepath = job.filepath;
    native.songFolder = job.engine_folder.isEmpty() ? _get_demucs_dir(job.filepath, job.output_dir) : job.engine_folder;
    native.shifts = job.shifts;
    if (job.complement == Complement::Minus && !job.selected_stems.isEmpty() &&
        job.selected_stems.size() < job.model.sources.size())
        native.onlyStems = job.selected_stems;
    else if (job.use_two_stems && !job.selected_stems.isEmpty())
        native.twoStems = job.selected_stems.first();
    return native;
}

} // namespace velmo
