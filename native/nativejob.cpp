#include "native/nativejob.h"

#include "core/run/engineargs.h"

namespace velmo {

NativeJob nativeJob(const EngineJob& job)
{
    NativeJob native;
    native.filepath = job.filepath;
    native.outputBase = outputBase(job.filepath, job.output_dir);
    native.shifts = job.shifts;
    if (job.use_two_stems && !job.selected_stems.isEmpty())
        native.twoStems = job.selected_stems.first();
    return native;
}

} // namespace velmo
