#pragma once

#include "core/common/complement.h"
#include "core/common/constants.h"
#include "core/model/knownmodels.h"
#include "core/model/modeldescription.h"
#include "core/output/outputformat.h"
#include "core/output/outputrate.h"
#include "core/output/sourcetags.h"

#include <QString>
#include <QStringList>

namespace velmo {

// One song's output, worked out once before its engine runs and handed from the
// batch to the engine (its folder) and to the finalisation (everything else), so
// that no step derives a path from the output folder again.
struct SongOutput {
    QString source;
    QString engineFolder;      // <output base>/<model>/<song name>: the engine's float WAVs
    QString finalFolder;       // <output base>/velmo/<song name>
    QStringList selectedStems; // the model's stems' order
    ModelDescription model = defaultModel();
    // With Minus and some stems left out, the complement is the decoded source less the
    // selected stems, which the finalisation makes itself (subtractsComplement()).
    Complement complement = Complement::Sum;
    // The source's channels, once the plan has asked (the minus complement decodes it).
    int sourceChannels = 0;
    OutputFormat format = defaultOutputFormat();
    OutputRate rate = DEFAULT_OUTPUT_RATE;
    // Of the final files: the model's, or with OutputRate::Source the source's once
    // it has been asked (the finalisation's plan does).
    int sampleRate = SAMPLE_RATE;
    // The source's tags, for a format that carries them as tags; a WAV format
    // carries the source's chunks instead, read when the files are made.
    SourceTags tags;

    // The names of the files the final folder gets (finalStemFiles in the format's extension).
    QStringList finalFiles() const;
    // The stems the selection leaves out, in the model's order (restStems).
    QStringList restStems() const;
    // Whether the complement is the decoded source less the selected stems.
    bool subtractsComplement() const;
    // False when the engine's files are the song's files as they stand: the
    // default format at the model's rate, placed, tagged and mixed as designed.
    bool convertsStems() const;
    // Whether the files must have exactly the source's frame count: at the source's
    // rate, when that is not the model's.
    bool matchesSourceLength() const;
};

// The song's folders and files for a selection, at the model's rate until the
// source has been asked for its own. Touches no file.
SongOutput songOutput(const QString& filepath, const QString& output_dir, const QStringList& selected_stems,
                      const OutputFormat& format = defaultOutputFormat(), OutputRate rate = DEFAULT_OUTPUT_RATE,
                      const ModelDescription& model = defaultModel(), Complement complement = Complement::Sum);

} // namespace velmo
