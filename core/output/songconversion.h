#pragma once

#include "core/output/encodecommand.h"
#include "core/output/songoutput.h"

#include <QList>
#include <QString>

#include <stop_token>

namespace velmo {

// One file of a song's final folder and what it is made from.
struct SongFile {
    QString name; // in the final folder, e.g. "other.flac"
    EncodeJob job;
    bool tagged = true; // the source's metadata goes with it (not with the mix of the rest stems)
};

// The files a song's final folder gets from its engine's stems, in the song's
// format and rate: each selected stem from its own, the one-stem complement from
// the engine's "no_<stem>.wav", the mix of two or three rest stems from theirs
// (the same sum as the default format's mix, made in one step with the
// conversion). `frames`: the exact length, when the files must line up with the
// source. Each job writes to its file's temporary name (temporaryOutputName).
QList<SongFile> songFiles(const SongOutput& song, std::optional<qint64> frames);

// Makes the song's files from what the engine wrote into its engine folder, for a
// song whose format or rate is not the engines' own (SongOutput::convertsStems):
// every file is made by ffmpeg (`ffmpeg` names it) under its temporary name in
// the final folder, up to `parallel` of them side by side (as many as the threads
// this process may run on when 0); a WAV format then gets the source's chunks appended to every file but
// the mix; and only once every file is complete do they all take their names,
// replacing files of the same names. Then the engine's stems are removed, and
// the engine folders when left empty.
//
// Throws Failure when an engine stem is missing, ffmpeg cannot be run or fails
// (its last words in the message, its output for the error log), or a file
// cannot take its name; CancelledByUser on `stop`, which kills the encoders at
// once. Either way the temporary files are gone and no file took its name; the
// engine's stems are left to the record of unfinished outputs, which removes them.
void convertSong(const SongOutput& song, const QString& ffmpeg, std::stop_token stop, int parallel = 0);

// The minus complement of a song in the engines' own format and rate, once its stems
// are placed: the source as the engines decode it less the selected stems, made by
// ffmpeg where the design makes its mix of the rest stems (MIX_OUTPUT_NAME), then
// given the complement's name, replacing a file of that name. Throws as convertSong
// does; a failed or stopped one leaves no part of itself.
void subtractComplement(const SongOutput& song, const QString& ffmpeg, std::stop_token stop);

} // namespace velmo
