#include "lanefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <random>

#include <sndfile.h>

namespace velmo::test {

const std::vector<LaneFormat>& laneFormats()
{
    static const std::vector<LaneFormat> formats = {
        {QStringLiteral("wav16"), QStringLiteral("wav"), {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")}},
        {QStringLiteral("wav24"), QStringLiteral("wav"), {QStringLiteral("-c:a"), QStringLiteral("pcm_s24le")}},
        {QStringLiteral("wavf32"), QStringLiteral("wav"), {QStringLiteral("-c:a"), QStringLiteral("pcm_f32le")}},
        {QStringLiteral("flac16"),
         QStringLiteral("flac"),
         {QStringLiteral("-c:a"), QStringLiteral("flac"), QStringLiteral("-sample_fmt"), QStringLiteral("s16")}},
        {QStringLiteral("flac24"),
         QStringLiteral("flac"),
         {QStringLiteral("-c:a"), QStringLiteral("flac"), QStringLiteral("-sample_fmt"), QStringLiteral("s32"),
          QStringLiteral("-bits_per_raw_sample"), QStringLiteral("24")}},
        {QStringLiteral("mp3"),
         QStringLiteral("mp3"),
         {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("320k")}},
        {QStringLiteral("mp3v0"),
         QStringLiteral("mp3"),
         {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-q:a"), QStringLiteral("0")}},
    };
    return formats;
}

LaneFormat laneFormat(const QString& name)
{
    for (const LaneFormat& format : laneFormats())
        if (format.name == name)
            return format;
    return {};
}

Stereo noiseLane(qint64 frames, unsigned seed, float level, const std::function<bool(qint64)>& silent)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-level, level);
    Stereo samples(size_t(2 * frames));
    for (qint64 i = 0; i < frames; ++i) {
        const bool quiet = silent && silent(i);
        samples[size_t(2 * i)] = quiet ? 0.0f : uniform(random);
        samples[size_t(2 * i + 1)] = quiet ? 0.0f : uniform(random);
    }
    return samples;
}

bool writeLane(const QString& path, const Stereo& samples, int rate, const LaneFormat& format, int channels)
{
    QTemporaryDir work;
    const QString raw = work.filePath(QStringLiteral("lane.f32"));
    QFile out(raw);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(float)));
    out.close();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                             QStringLiteral("f32le"), QStringLiteral("-ar"), QString::number(rate),
                             QStringLiteral("-ac"), QString::number(channels), QStringLiteral("-i"), raw} +
                     format.codec + QStringList{path});
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

Stereo readLane(const QString& path, int* rate)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return {};
    std::vector<float> interleaved(size_t(info.frames * info.channels));
    const sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    Stereo stereo(size_t(2 * read));
    for (sf_count_t i = 0; i < read; ++i) {
        stereo[size_t(2 * i)] = interleaved[size_t(i * info.channels)];
        stereo[size_t(2 * i + 1)] = interleaved[size_t(i * info.channels + (info.channels > 1 ? 1 : 0))];
    }
    if (rate)
        *rate = info.samplerate;
    return stereo;
}

FinishedSong writeSong(const QString& folder, const QStringList& names, const std::vector<Stereo>& lanes, int rate,
                       const LaneFormat& format)
{
    QDir().mkpath(folder);
    FinishedSong song{QDir(folder).filePath(QStringLiteral("../../song.wav")), folder, {}};
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString path = QDir(folder).filePath(names.at(i) + u'.' + format.extension);
        if (writeLane(path, lanes.at(size_t(i)), rate, format))
            song.files << path;
    }
    return song;
}

} // namespace velmo::test
