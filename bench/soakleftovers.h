#pragma once

// What a batch left in its output base. After a Cancel the engine folder
// (<base>/htdemucs_ft) must hold nothing, hidden temporaries included, and the song's
// folder (<base>/velmo/<song>) either nothing or the whole result of a song that was
// finished before the Cancel took hold; anything else is left over.

#include <QString>
#include <QStringList>

namespace velmo::bench {

struct OutputsLeft {
    // Each "path (bytes)", relative to the base, or why a file is not whole.
    QStringList leftovers;
    // The song's folder holds exactly its result, every file whole.
    bool complete = false;
};

// `expected` names the song's result files; each whole file holds `frames` frames.
OutputsLeft outputsLeft(const QString& base, const QString& song, const QStringList& expected, qint64 frames);

// The frames of a WAV file whose chunks fill it exactly; -1 for a file cut short,
// one with sizes that do not add up, or no WAV.
qint64 wholeWavFrames(const QString& path);

} // namespace velmo::bench
