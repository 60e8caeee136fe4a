/*
 * Makes two-channel test sources with ffmpeg, and reads or compares float WAV files by their raw
 * bytes. The readers skip a header of fixed length instead of parsing it, so they suit only files
 * with that layout. The comparison demands equal sizes and headers before it looks for the worst
 * sample difference.
 */
#include "stemcomparison.h"

#include "support/testsupport.h"

#include <QByteArray>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmo::test {

bool makeTwoVoiceSource(const QString& path, double seconds, int sampleRate, const QStringList& encoding)
{
    const QString expression =
        QStringLiteral("aevalsrc=0.4*sin(2*PI*220*t)*sin(2*PI*0.5*t)+0.2*sin(2*PI*1375*t)+0.05*sin(2*PI*9000*t)|"
                       "0.3*sin(2*PI*330*t)+0.15*sin(2*PI*2750*t)*(t-floor(t)):s=%1:d=%2")
            .arg(sampleRate)
            .arg(seconds);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                             QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                             expression} +
                     encoding + QStringList{path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

std::vector<float> floatWavSamples(const QString& path)
{
    const QByteArray bytes = readFile(path);
    // A file shorter than the header would give a negative count, which max turns into no samples;
    // 66 bytes give (66 - 58) / 4 = 2.
    std::vector<float> samples(static_cast<std::size_t>(std::max<qsizetype>(0, bytes.size() - FLOAT_WAV_HEADER) / 4));
    std::memcpy(samples.data(), bytes.constData() + FLOAT_WAV_HEADER, samples.size() * 4);
    return samples;
}

double largestWavDifference(const QString& ours, const QString& theirs, QString* why)
{
    const QByteArray a = readFile(ours);
    const QByteArray b = readFile(theirs);
    if (a.size() != b.size() || a.size() < FLOAT_WAV_HEADER || a.left(FLOAT_WAV_HEADER) != b.left(FLOAT_WAV_HEADER)) {
        if (why)
            *why = QStringLiteral("%1: %2 bytes, header %3; the other: %4 bytes, header %5")
                       .arg(ours)
                       .arg(a.size())
                       .arg(QString::fromLatin1(a.left(FLOAT_WAV_HEADER).toHex()))
                       .arg(b.size())
                       .arg(QString::fromLatin1(b.left(FLOAT_WAV_HEADER).toHex()));
        return INFINITY;
    }
    double largest = 0;
    const qsizetype count = (a.size() - FLOAT_WAV_HEADER) / 4;
    for (qsizetype i = 0; i < count; ++i) {
        float x;
        float y;
        // Copied, not read through a float pointer: the samples start at byte 58, which is no
        // multiple of 4.
        std::memcpy(&x, a.constData() + FLOAT_WAV_HEADER + 4 * i, 4);
        std::memcpy(&y, b.constData() + FLOAT_WAV_HEADER + 4 * i, 4);
        const double d = std::fabs(static_cast<double>(x) - y);
        // NaN needs its own test, because std::max(largest, NaN) keeps `largest` and the sample
        // would go unnoticed. Two equal infinities end here too, as their difference is NaN.
        if (std::isnan(d)) {
            if (why)
                *why = QStringLiteral("%1: NaN at sample %2").arg(ours).arg(i);
            return INFINITY;
        }
        largest = std::max(largest, d);
    }
    return largest;
}

} // namespace velmo::test
