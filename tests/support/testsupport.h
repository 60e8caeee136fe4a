#pragma once

#include <QByteArray>
#include <QMap>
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
// Every file below `folder`, hidden ones too, by its path relative to it, in order.
QStringList filesBelow(const QString& folder);
// The same with each file's bytes: a folder's whole content, for byte-for-byte comparisons.
QMap<QString, QByteArray> filesWithBytesBelow(const QString& folder);
// A size field of /proc/self/status ("VmRSS:", "VmHWM:"), in MiB; -1 when unreadable.
double processStatusMiB(const char* field);
// The largest peak resident size of any child this process has waited for, in MiB.
double childrenPeakMiB();
// Lets VmHWM count again from the present resident size; false when the kernel refuses.
bool resetPeakMemory();

} // namespace velmo::test
