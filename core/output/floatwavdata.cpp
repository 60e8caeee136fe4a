#include "core/output/floatwavdata.h"

#include "core/output/riffchunks.h"

#include <QIODevice>
#include <QtEndian>

namespace velmo {

namespace {

constexpr quint16 kFormatIeeeFloat = 3;
constexpr quint16 kFormatExtensible = 0xFFFE;
constexpr qint64 kSampleBytes = 4;

// The "fmt " payload names 32-bit float samples.
bool isFloat32(const QByteArray& fmt)
{
    if (fmt.size() < 16)
        return false;
    quint16 tag = qFromLittleEndian<quint16>(fmt.constData());
    const quint16 bits = qFromLittleEndian<quint16>(fmt.constData() + 14);
    // The extensible form's sub-format GUID begins with the format tag.
    if (tag == kFormatExtensible && fmt.size() >= 26)
        tag = qFromLittleEndian<quint16>(fmt.constData() + 24);
    return tag == kFormatIeeeFloat && bits == 32;
}

} // namespace

std::optional<FloatWavData> floatWavData(QIODevice& device)
{
    if (!device.seek(0) || !isRiffWaveHeader(device.read(12)))
        return std::nullopt;
    const qint64 end = device.size();
    bool isFloat = false;
    qint64 at = 12;
    while (at + 8 <= end) {
        if (!device.seek(at))
            return std::nullopt;
        const QByteArray header = device.read(8);
        if (header.size() < 8)
            return std::nullopt;
        const qint64 size = qFromLittleEndian<quint32>(header.constData() + 4);
        const QByteArrayView id(header.constData(), 4);
        if (id == "fmt ") {
            isFloat = isFloat32(device.read(qMin<qint64>(size, 64)));
        } else if (id == "data") {
            if (!isFloat)
                return std::nullopt;
            // A stem cut short holds fewer samples than its header says: those it holds count.
            const qint64 held = qMin(size, end - (at + 8));
            return FloatWavData{at + 8, held - held % kSampleBytes};
        }
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

} // namespace velmo
