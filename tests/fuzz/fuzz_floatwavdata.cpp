// Where a stem keeps its float samples, over any bytes: the region found lies within
// the file, holds whole samples, and is found again from the same bytes.

#include "core/output/floatwavdata.h"
#include "fuzzcheck.h"

#include <QBuffer>

using namespace velmo;
using velmo::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray bytes = fuzz::bytesOf(data, size);
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    const std::optional<FloatWavData> found = floatWavData(device);
    if (!found)
        return 0;
    require(found->offset >= 20 && found->bytes >= 0, "the samples follow a RIFF header and a chunk header");
    require(found->offset + found->bytes <= bytes.size(), "the samples lie within the file");
    require(found->bytes % 4 == 0, "only whole samples");
    const std::optional<FloatWavData> again = floatWavData(device);
    require(again && again->offset == found->offset && again->bytes == found->bytes, "the same bytes, the same region");
    return 0;
}
