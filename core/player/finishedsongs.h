#pragma once

#include "core/player/finishedsong.h"
#include "core/run/batchevents.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// Which songs the window's batches finished, by source path: what a row marked
// "ok" opens in the player. A song that a later batch takes up again is forgotten
// from the moment its turn comes, so a row that shows "0%", "x" or "-" again never
// opens stems that are being replaced or are gone. Lives in the UI thread, as
// BatchEvents' calls do.
class FinishedSongs final : public BatchEvents {
public:
    void batchStarted(const QStringList& files) override;
    void batchProgress(double, int) override {}
    void batchEnded(const BatchOutcome&) override {}
    void fileStarted(int index, const QString& path) override;
    void fileDone(int index, const QString& finalDir, const QStringList& outputs) override;

    // The song separated from `source` by the last batch that finished it.
    std::optional<FinishedSong> song(const QString& source) const;

private:
    QString sourceOf(int index) const;

    QStringList m_batchFiles; // the running batch's, in its order
    QHash<QString, FinishedSong> m_songs;
};

} // namespace velmo
