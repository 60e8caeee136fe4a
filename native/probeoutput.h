#pragma once

#include <QByteArray>

namespace velmo {

// What the decoder takes from ffprobe's JSON (-show_streams): the position of
// the first stream whose codec_type is "audio" among all streams, and that
// stream's "channels", as demucs's AudioFile reads them.
struct ProbedAudioStream {
    int index = -1;   // -1 when no stream is audio (or the output is not JSON)
    int channels = 0; // 0 when missing, not a whole number or out of int's range
};

// Never throws: output that is not what ffprobe writes gives no stream.
ProbedAudioStream parseProbeOutput(const QByteArray& json);

} // namespace velmo
