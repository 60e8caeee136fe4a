#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace velmo::test {

// The interpreter that has the Demucs engine installed (scripts/setup).
QString enginePython();
// Command that starts the engine's command-line front end: the interpreter, "-m", "demucs.separate".
QStringList engineLauncher();
// Writes a short stereo 44.1 kHz 16-bit WAV of a few tones; used as an engine input.
bool writeToneWav(const QString& path, double seconds, int sampleRate = 44100);
QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);
// A size field of /proc/self/status ("VmRSS:", "VmHWM:"), in MiB; -1 when unreadable.
double processStatusMiB(const char* field);
// The largest peak resident size of any child this process has waited for, in MiB.
double childrenPeakMiB();
// Lets VmHWM count again from the present resident size; false when the kernel refuses.
bool resetPeakMemory();

} // namespace velmo::test
