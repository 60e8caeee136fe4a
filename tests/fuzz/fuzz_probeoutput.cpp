// ffprobe's JSON as the decoder reads it: the stream it picks is the first
// audio stream in the list, and without one there is neither stream nor channel.

#include "fuzzcheck.h"
#include "native/probeoutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace velmo;
using velmo::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray json = fuzz::bytesOf(data, size);
    const ProbedAudioStream stream = parseProbeOutput(json);
    const QJsonArray streams = QJsonDocument::fromJson(json).object().value(QStringLiteral("streams")).toArray();
    qsizetype firstAudio = -1;
    for (qsizetype i = 0; i < streams.size() && firstAudio < 0; ++i) {
        if (streams.at(i).toObject().value(QStringLiteral("codec_type")).toString() == QStringLiteral("audio"))
            firstAudio = i;
    }
    require(stream.index == firstAudio, "the first audio stream is the one taken");
    if (stream.index < 0)
        require(stream.channels == 0, "no stream has no channels");
    return 0;
}
