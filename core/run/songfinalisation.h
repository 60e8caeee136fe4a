#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace velmo {

// What becomes of a song once its engine has finished: where the engine writes
// it, and how its stems reach the final folder and are combined. The batch
// chooses the steps (the combination by the number of selected stems); this
// carries them out. Runs on the batch worker.
class SongFinalisation {
public:
    virtual ~SongFinalisation() = default;
    virtual QString engineFolder(const QString& filepath, const QString& output_dir) const = 0;
    // Throws InvalidSamples when a stem the engine wrote holds a sample that is not a
    // finite number: the song fails before anything of it is placed.
    virtual void refuseInvalidStems(const QString& engine_folder) const = 0;
    virtual QString moveToFinal(const QString& engine_folder, const QString& filepath, const QString& output_dir) = 0;
    virtual void renameTwoStems(const QString& final_dir, const QString& stem) = 0;
    virtual void mergeRest(const QString& final_dir, const QStringList& selected_stems) = 0;
};

// The real one: placement with the source's metadata, and the rest stems mixed
// by the ffmpeg that `findFfmpeg` names (asked afresh on every mix).
class OutputFinalisation final : public SongFinalisation {
public:
    explicit OutputFinalisation(std::function<QString()> findFfmpeg) : m_findFfmpeg(std::move(findFfmpeg)) {}

    QString engineFolder(const QString& filepath, const QString& output_dir) const override;
    void refuseInvalidStems(const QString& engine_folder) const override;
    QString moveToFinal(const QString& engine_folder, const QString& filepath, const QString& output_dir) override;
    void renameTwoStems(const QString& final_dir, const QString& stem) override;
    void mergeRest(const QString& final_dir, const QStringList& selected_stems) override;

private:
    std::function<QString()> m_findFfmpeg;
};

} // namespace velmo
