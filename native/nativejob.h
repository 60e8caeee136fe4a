#pragma once

#include "core/run/engine.h"

#include <QString>

namespace velmo {

// One file to separate, as the engine's argument list gives it
// (`-n htdemucs_ft --float32 --clip-mode clamp --shifts N [--two-stems STEM] -o OUTBASE FILE`).
struct NativeJob {
    QString filepath;
    QString songFolder; // the stems go here: <output base>/htdemucs_ft/<song>/
    int shifts = 1;     // 0: no shift padding at all, as demucs with --shifts 0
    QString twoStems;   // empty: all four stems; else STEM.wav and no_STEM.wav
};

// The job the batch's EngineJob stands for, as engineArguments() words it for
// the Python engine: the song's folder is the one the batch chose (else the one
// under the output folder or the source's folder, as demucs makes it); two stems
// name the first selected stem, when there is one.
NativeJob nativeJob(const EngineJob& job);

} // namespace velmo
