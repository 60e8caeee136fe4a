#pragma once

#include "core/common/constants.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace velmo {

// How every engine stores a stem, and the final folder in the default format:
// "<stem>.wav". The final folder's other formats (outputformat.h) name theirs
// with their own extension.
inline const QString STEM_EXTENSION = QStringLiteral(".wav");
QString stemFileName(const QString& stem, const QString& extension = STEM_EXTENSION);

// The stem a one-stem run's engine writes beside the chosen one: "no_<stem>", the
// model's other sources mixed (demucs's --two-stems).
QString engineComplementStem(const QString& stem);

// The stems of a model (`modelStems`, in the order lists of stems follow: STEMS for
// htdemucs_ft) that a selection leaves out, in that order: the rest, which one file
// under the complement name holds when some but not all stems are selected.
QStringList restStems(const QStringList& selected_stems, const QStringList& modelStems = STEMS);

// "rest.wav" when "other" is among the selected stems, else "other.wav" (with
// another extension in another format).
QString complementName(const QStringList& selected_stems, const QString& extension = STEM_EXTENSION);

// The files a song's final folder holds for a selection of a model's stems: each
// selected stem's "<stem>.wav" in the stems' order, then the complement file when
// some but not all stems are selected (with another extension in another format).
QStringList finalStemFiles(const QStringList& selected_stems, const QString& extension = STEM_EXTENSION,
                           const QStringList& modelStems = STEMS);

// One-stem run: gives the engine's "no_<stem>.wav" its final name, replacing a
// file of that name. Nothing happens when the complement file is missing.
// Throws Failure when the old file cannot be deleted or the rename fails.
void _rename_two_stems(const QString& final_dir, const QString& stem);

// Two or more stems, not all of the model's (two or three of htdemucs_ft's): mixes the
// unselected stems' files with ffmpeg into one file under the complement name and
// deletes them. Nothing happens when one of them is missing, when ffmpeg cannot be
// found, when it exits with a code other than 0 or leaves no mix, and when a file
// goes missing while the mix replaces the rest stems. Throws Failure when ffmpeg is
// there but cannot be run, or a deletion or the rename fails. find_ffmpeg is asked
// afresh on every mix.
void _merge_rest(const QString& final_dir, const QStringList& selected_stems,
                 const std::function<QString()>& find_ffmpeg, const QStringList& modelStems = STEMS);

} // namespace velmo
