/*
 * Keeps finished peaks in a list under a mutex, searched by full file identity and trimmed from
 * its oldest end.
 */
#include "playback/peakcache.h"

namespace velmo {

std::shared_ptr<const LanePeaks> PeakCache::find(const FileIdentity& file) const
{
    const std::lock_guard lock(m_mutex);
    for (const Entry& entry : m_entries)
        if (entry.file == file)
            return entry.peaks;
    return nullptr;
}

void PeakCache::keep(const FileIdentity& file, std::shared_ptr<const LanePeaks> peaks)
{
    if (!peaks || !peaks->finished())
        return;
    const std::lock_guard lock(m_mutex);
    // Matched by path alone, so a rewritten file's peaks replace those of its earlier version.
    m_entries.removeIf([&](const Entry& entry) { return entry.file.path == file.path; });
    m_entries.append({file, std::move(peaks)});
    while (m_entries.size() > m_capacity)
        m_entries.removeFirst();
}

} // namespace velmo
