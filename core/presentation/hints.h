#pragma once

#include "core/output/stemcombination.h"

#include <QString>
#include <QStringList>

namespace velmo {

// The file names that each song's final folder will hold for this selection
// (stems in STEMS order), with the output format's extension; empty when nothing
// is selected.
QString stemHintText(const QStringList& selectedStems, const QString& extension = STEM_EXTENSION);

// Where the final folder lies for this output-folder text: the trimmed text,
// or "<input_folder>" when it is blank, joined with "velmo" and "<songname>".
QString outputHintText(const QString& outputText);

// Joins two path parts by the platform's rule: one separator between them,
// none added after a part that already ends in one.
QString joinPathParts(const QString& head, const QString& tail);

} // namespace velmo
