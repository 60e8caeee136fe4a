/*
 * Builds the engine's argument list from one job: fixed options first, then the optional device
 * and stem, last the output folder and input file.
 */
#include "core/run/engineargs.h"

#include "core/output/placement.h"

#include "core/common/constants.h"

#include <QFileInfo>

namespace velmo {

QStringList engineArguments(const EngineJob& job, const std::optional<QString>& device)
{
    QStringList args{QStringLiteral("-n"),          job.model.name,          QStringLiteral("--float32"),
                     QStringLiteral("--clip-mode"), QStringLiteral("clamp"), QStringLiteral("--shifts"),
                     QString::number(job.shifts)};
    if (device)
        args << QStringLiteral("--device") << *device;
    // The emptiness check guards first(), which needs a non-empty list; of several selected stems
    // only the first is passed.
    if (job.use_two_stems && !job.selected_stems.isEmpty())
        args << QStringLiteral("--two-stems") << job.selected_stems.first();
    args << QStringLiteral("-o") << outputBase(job.filepath, job.output_dir);
    args << job.filepath;
    return args;
}

} // namespace velmo
