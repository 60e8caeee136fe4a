#pragma once

#include <QStringList>

#include <optional>

namespace velmo {

// How many intra-op threads the engine computes with, in both engine modes:
// VELMO_ENGINE_THREADS when it holds a whole number (0 leaves the choice to the
// engine's own library), else defaultEngineThreads(). Read at every engine start.
std::optional<int> engineThreads();

// Velmo's choice: every logical CPU this process may run on.
int defaultEngineThreads();

// The environment entries that give a child engine engineThreads(); none when
// the engine chooses for itself.
QStringList engineThreadEnvironment();

} // namespace velmo
