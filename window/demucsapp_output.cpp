#include "core/output/placement.h"
#include "core/output/stemcombination.h"
#include "core/startup/ffmpeglocator.h"
#include "window/demucsapp.h"

namespace velmo {

QString DemucsApp::_get_demucs_dir(const QString& filepath, const QString& output_dir) const
{
    return velmo::_get_demucs_dir(filepath, output_dir);
}

QString DemucsApp::_move_to_final(const QString& demucs_dir, const QString& filepath, const QString& output_dir)
{
    return velmo::_move_to_final(demucs_dir, filepath, output_dir);
}

void DemucsApp::_rename_two_stems(const QString& final_dir, const QString& stem)
{
    velmo::_rename_two_stems(final_dir, stem);
}

void DemucsApp::_merge_rest(const QString& final_dir, const QStringList& selected_stems)
{
    const RunConfig config = m_seams.config;
    velmo::_merge_rest(final_dir, selected_stems, [config] { return _find_ffmpeg(config); });
}

} // namespace velmo
