#pragma once

#include "core/run/engine.h"

#include <QString>
#include <QStringList>

namespace velmo {

// One file to separate, as the engine's argument list gives it
// (`-n MODEL --float32 --clip-mode clamp --shifts N [--two-stems STEM] -o OUTBASE FILE`).
struct NativeJob {
    QString filepath;
    QString songFolder; // the stems go here: <output base>/<model>/<song>/
    int shifts = 1;     // 0: no shift padding at all, as demucs with --shifts 0
    QString twoStems;   // empty: every source as a stem; else STEM.wav and no_STEM.wav
    // When not empty: only these stems (each alone, no "no_STEM"), and only the networks
    // that weigh in on them run. For a complement the finalisation makes itself.
    QStringList onlyStems{};
};

// The job the batch's EngineJob stands for, as engineArguments() words it for
// the Python engine: the song's folder is the one the batch chose (else the one
// under the output folder or the source's folder, as demucs makes it); two stems
// name the first selected stem, when there is one. With the minus complement and
// fewer stems than the model has, only the selected stems.
NativeJob nativeJob(const EngineJob& job);

} // namespace velmo
