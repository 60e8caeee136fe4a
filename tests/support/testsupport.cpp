/*
 * Gives the tests engine commands, generated sound input, whole-file reading and writing, folder
 * snapshots and memory figures. The helpers are free functions that share no state, and a file
 * that cannot be opened comes back as an empty array, false or -1. The tone writer and the folder
 * snapshot go through the plain file helpers.
 */
#include "support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtEndian>

#include <cmath>
#include <numbers>

#include <sys/resource.h>

namespace velmo::test {

QString enginePython()
{
    return QStringLiteral(VELMO_ENGINE_PYTHON);
}

QStringList engineLauncher()
{
    return {enginePython(), QStringLiteral("-m"), QStringLiteral("demucs.separate")};
}

bool writeToneWav(const QString& path, double seconds, int sampleRate)
{
    const int channels = 2;
    // The fraction of a frame is cut off: 0.5 s at 44100 Hz gives 22050 frames, or 88200 bytes at
    // 4 bytes a frame.
    const int frames = static_cast<int>(seconds * sampleRate);
    QByteArray data;
    data.reserve(frames * channels * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double left =
            0.3 * std::sin(2 * std::numbers::pi * 220.0 * t) + 0.1 * std::sin(2 * std::numbers::pi * 55.0 * t);
        const double right =
            0.3 * std::sin(2 * std::numbers::pi * 330.0 * t) + 0.1 * std::sin(2 * std::numbers::pi * 1760.0 * t);
        // WAV interleaves the channels, left first. The amplitudes add up to at most 0.4, so no
        // sample passes 13107 and the 16-bit cast cannot overflow.
        for (double v : {left, right}) {
            const auto s = qToLittleEndian(static_cast<qint16>(std::lround(v * 32767)));
            data.append(reinterpret_cast<const char*>(&s), 2);
        }
    }
    auto le32 = [](quint32 v) {
        v = qToLittleEndian(v);
        return QByteArray(reinterpret_cast<const char*>(&v), 4);
    };
    auto le16 = [](quint16 v) {
        v = qToLittleEndian(v);
        return QByteArray(reinterpret_cast<const char*>(&v), 2);
    };
    QByteArray wav;
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36, so 88200 data bytes give 88236.
    wav += "RIFF" + le32(static_cast<quint32>(36 + data.size())) + "WAVE";
    wav += "fmt " + le32(16) + le16(1) + le16(channels) + le32(static_cast<quint32>(sampleRate)) +
           le32(static_cast<quint32>(sampleRate * channels * 2)) + le16(channels * 2) + le16(16);
    wav += "data" + le32(static_cast<quint32>(data.size())) + data;
    return writeFile(path, wav);
}

QStringList filesBelow(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order; sorting makes two listings comparable.
    names.sort();
    return names;
}

QMap<QString, QByteArray> filesWithBytesBelow(const QString& folder)
{
    QMap<QString, QByteArray> files;
    for (const QString& name : filesBelow(folder))
        files.insert(name, readFile(QDir(folder).filePath(name)));
    return files;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

double processStatusMiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line "VmRSS: 2048 kB" loses its label and padding, is split at the space and gives
        // 2.0.
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

double childrenPeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kB on Linux
}

bool resetPeakMemory()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

} // namespace velmo::test
