#include "core/run/songfinalisation.h"

#include "core/output/placement.h"
#include "core/output/stemcheck.h"
#include "core/output/stemcombination.h"

namespace velmo {

QString OutputFinalisation::engineFolder(const QString& filepath, const QString& output_dir) const
{
    return _get_demucs_dir(filepath, output_dir);
}

void OutputFinalisation::refuseInvalidStems(const QString& engine_folder) const
{
    velmo::refuseInvalidStems(engine_folder);
}

QString OutputFinalisation::moveToFinal(const QString& engine_folder, const QString& filepath,
                                        const QString& output_dir)
{
    return _move_to_final(engine_folder, filepath, output_dir);
}

void OutputFinalisation::renameTwoStems(const QString& final_dir, const QString& stem)
{
    _rename_two_stems(final_dir, stem);
}

void OutputFinalisation::mergeRest(const QString& final_dir, const QStringList& selected_stems)
{
    _merge_rest(final_dir, selected_stems, m_findFfmpeg);
}

} // namespace velmo
