#pragma once

#include "core/player/lanepeaks.h"
#include "playback/lanefile.h"

#include <QList>

#include <memory>
#include <mutex>

namespace velmo {

// The finished peaks of the files opened lately, by file identity, so that a song
// opened again shows its waveforms at once; a file rewritten since (another size
// or modification time) is not found and is scanned again. The oldest entries go
// beyond `capacity`. Any thread but the audio callback's.
class PeakCache final {
public:
    explicit PeakCache(int capacity = 64) : m_capacity(capacity) {}

    std::shared_ptr<const LanePeaks> find(const FileIdentity& file) const;
    // Only finished peaks are kept.
    void keep(const FileIdentity& file, std::shared_ptr<const LanePeaks> peaks);

private:
    struct Entry {
        FileIdentity file;
        std::shared_ptr<const LanePeaks> peaks;
    };
    int m_capacity;
    mutable std::mutex m_mutex;
    QList<Entry> m_entries; // the newest last
};

} // namespace velmo
