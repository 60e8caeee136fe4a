#pragma once

#include <QString>
#include <QStringList>

namespace velmo {

// A song as its batch left it: the source it was separated from, its final
// folder and the files the batch placed there (each selected stem, then the
// complement), full paths in that order. What the player opens.
struct FinishedSong {
    QString source;
    QString folder;
    QStringList files;
};

} // namespace velmo
