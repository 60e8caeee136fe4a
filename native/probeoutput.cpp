#include "native/probeoutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velmo {

ProbedAudioStream parseProbeOutput(const QByteArray& json)
{
    ProbedAudioStream found;
    const QJsonArray streams = QJsonDocument::fromJson(json).object().value(QStringLiteral("streams")).toArray();
    for (qsizetype i = 0; i < streams.size(); ++i) {
        const QJsonObject stream = streams.at(i).toObject();
        if (stream.value(QStringLiteral("codec_type")).toString() != QStringLiteral("audio"))
            continue;
        found.index = static_cast<int>(i);
        found.channels = stream.value(QStringLiteral("channels")).toInt();
        break;
    }
    return found;
}

} // namespace velmo
