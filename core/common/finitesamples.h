#pragma once

#include "core/common/failure.h"

#include <cstddef>

namespace velmo {

// Whether every sample is a finite number. A NaN or an infinity in a stem is silence or
// noise to every player, and a mix or an encoder spreads it further, so no engine's
// output is trusted without this. Reads each sample once, in blocks the compiler
// vectorises: a few milliseconds for a segment's outputs.
bool allFinite(const float* samples, std::size_t count);

// A file whose samples are not all finite numbers: a network that computed garbage, or
// an engine that wrote it. The file fails; nothing of it is kept.
class InvalidSamples : public Failure {
public:
    // `where`: what held them (a network's file, a stem's path).
    explicit InvalidSamples(const QString& where)
        : Failure(QStringLiteral("EngineError"), QStringLiteral("The model produced invalid samples"), where)
    {
    }
};

} // namespace velmo
