#pragma once

// The names of what a song's separation writes on its way to the final files, and
// the removal of what an interrupted one leaves: the native engine's temporary
// stems, the Python engines' stems cut short, and the partial mix of the rest stems.
// Only these names are ever removed; a folder goes only when it is left empty, so
// anything of the user's in the same folders stays.

#include "core/output/stemcombination.h"

#include <QString>

namespace velmo {

// The file ffmpeg mixes the rest stems into before it takes the complement name.
inline const QString MIX_OUTPUT_NAME = QStringLiteral("_other_merged") + STEM_EXTENSION;

// The hidden name a stem is written under until all of a song's stems are
// complete, e.g. ".vocals.wav.part" for "vocals".
QString temporaryStemName(const QString& stem);

// The hidden name a file of the final folder is made under until all of the song's
// files are complete, e.g. ".vocals.flac.part" for "vocals.flac".
QString temporaryOutputName(const QString& finalName);

// Whether an entry of an engine folder is a stem still being written (or one that
// an interrupted separation left), which placement never moves.
bool isTemporaryStemName(const QString& name);

// What an engine had written into its song folder (<base>/htdemucs_ft/<song>) when
// the file failed, was cancelled or Velmo ended: every stem under its temporary
// name and, with `engineStems`, under the engine's own names (<stem>.wav,
// no_<stem>.wav), then the song folder and its "htdemucs_ft" parent when empty.
// Never throws.
void removePartialEngineOutput(const QString& engineSongDir, bool engineStems);

// What an engine wrote into its song folder beyond the stems in `keep`, removed before
// placement: the Python engines write a model's every source (or a stem's "no_" sum),
// which the minus complement does not use. Never throws.
void removeEngineStemsBut(const QString& engineSongDir, const QStringList& keep);

// A mix of the rest stems that did not finish. Never throws.
void removePartialMix(const QString& finalDir);

// What a conversion into another format or rate that did not finish left in the
// final folder: any song file of any format under its temporary name, then the
// final folder and its "velmo" parent when they are left empty. Never throws.
void removePartialConversion(const QString& finalDir);

} // namespace velmo
