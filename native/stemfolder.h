#pragma once

#include "native/floatwavwriter.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace velmo {

// One song's stems in its folder, `<base>/htdemucs_ft/<song>/<stem>.wav`, as demucs
// lays them out. Each stem is written under a hidden temporary name
// and takes its own name only once every stem is complete (commit()), so no
// reader ever sees a part of a stem. Until then, destruction removes what was
// written, the song folder and the engine folder when they were made here and
// are left empty: a failed or cancelled song leaves nothing behind.
//
// Owned by the thread that separates.
class StemFolder {
public:
    // `songFolder`: <base>/htdemucs_ft/<song>; the base and the engine folder are made as needed.
    StemFolder(const QString& songFolder, const QStringList& stems, std::uint64_t frames);
    ~StemFolder();
    StemFolder(const StemFolder&) = delete;
    StemFolder& operator=(const StemFolder&) = delete;

    QString songDir() const { return m_songDir; }
    // Stereo frames for stem `index` (in the order given), interleaved.
    void write(int index, const float* interleaved, std::size_t frames);
    void commit();

private:
    QString partPath(int index) const;
    QString finalPath(int index) const;
    void makeFolder(const QString& path, bool& made);
    void removeAll();

    QStringList m_stems;
    QString m_engineDir;
    QString m_songDir;
    bool m_madeEngineDir = false;
    bool m_madeSongDir = false;
    std::vector<std::unique_ptr<FloatWavWriter>> m_writers;
    int m_renamed = 0;
    bool m_committed = false;
};

} // namespace velmo
