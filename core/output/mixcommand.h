#pragma once

#include <QString>
#include <QStringList>

namespace velmo {

// ffmpeg's arguments after the program for summing the inputs without scaling,
// as long as the longest lasts, into 32-bit float PCM (the mixer is started with
// an empty standard input, so it never waits for a key):
//   -y -i <input>... -filter_complex amix=inputs=<n>:duration=longest:normalize=0
//   -c:a pcm_f32le <output>
// Paths are made absolute, so a name that begins with "-" cannot pass for an
// option and a name with a ":" cannot pass for one of ffmpeg's protocols.
QStringList mixArguments(const QStringList& inputs, const QString& output);

} // namespace velmo
