/*
 * Remembers finished songs by source path: the list from the batch's start turns a file's index
 * into its source, under which fileDone stores the song and fileStarted drops it.
 */
#include "core/player/finishedsongs.h"

namespace velmo {

void FinishedSongs::batchStarted(const QStringList& files)
{
    m_batchFiles = files;
}

QString FinishedSongs::sourceOf(int index) const
{
    // Indexes count from 1; one outside the list yields an empty string, so fileDone stores
    // nothing.
    return m_batchFiles.value(index - 1);
}

void FinishedSongs::fileStarted(int index, const QString& path)
{
    Q_UNUSED(index);
    m_songs.remove(path);
}

void FinishedSongs::fileDone(int index, const QString& finalDir, const QStringList& outputs)
{
    const QString source = sourceOf(index);
    if (source.isEmpty())
        return;
    m_songs.insert(source, {source, finalDir, outputs});
}

std::optional<FinishedSong> FinishedSongs::song(const QString& source) const
{
    const auto found = m_songs.constFind(source);
    if (found == m_songs.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace velmo
