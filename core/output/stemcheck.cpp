/*
 * Scans the finished WAV stems of an engine's song folder for samples that are not finite, reading
 * each in blocks and throwing at the first bad one. Stems are taken in name order, so that order
 * decides which of several bad stems is named.
 */
#include "core/output/stemcheck.h"

#include "core/common/failure.h"
#include "core/common/finitesamples.h"
#include "core/output/floatwavdata.h"
#include "core/output/partialoutputs.h"

#include <QDir>
#include <QFile>

#include <vector>

namespace velmo {

namespace {

void refuseInvalidSamples(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("OSError"), QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    const std::optional<FloatWavData> data = floatWavData(file);
    // Without float data there is nothing to check, so the stem passes.
    if (!data || !file.seek(data->offset))
        return;
    // A megabyte at a time: a long song's stem is hundreds of them.
    std::vector<float> block(1 << 18);
    qint64 left = data->bytes;
    while (left > 0) {
        // The block holds 262144 floats, or 1048576 bytes; 2500000 bytes of data are asked for as
        // two full blocks and one of 402848.
        const qint64 want = qMin<qint64>(left, static_cast<qint64>(block.size() * sizeof(float)));
        const qint64 got = file.read(reinterpret_cast<char*>(block.data()), want);
        // An end of file while bytes are still due is an error as well.
        if (got <= 0)
            throw Failure(QStringLiteral("OSError"),
                          QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        if (!allFinite(block.data(), static_cast<std::size_t>(got) / sizeof(float)))
            throw InvalidSamples(path);
        left -= got;
    }
}

} // namespace

void refuseInvalidStems(const QString& engineSongDir)
{
    const QDir dir(engineSongDir);
    for (const QString& name : dir.entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name)) {
        if (!isTemporaryStemName(name))
            refuseInvalidSamples(dir.filePath(name));
    }
}

} // namespace velmo
