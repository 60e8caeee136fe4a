#pragma once

#include <QStringList>

#include <optional>

namespace velmo {

// How many intra-op threads the engine computes with, in both engine modes:
// VELMO_ENGINE_THREADS when it holds a whole number (0 leaves the choice to the
// engine's own libraries), else defaultEngineThreads().
std::optional<int> engineThreads();

// How many segments the native engine computes side by side: VELMO_ENGINE_STREAMS
// when it holds a positive whole number, else 0 (the engine's choice).
int engineStreams();

// Velmo's choice: every logical CPU this process may run on.
int defaultEngineThreads();

// The environment entries ("NAME=value") that make the engine compute on
// engineThreads(); none when the engine chooses for itself. The engine's
// libraries read them once, when they load: a child engine gets them at every
// start, the in-process engine before its interpreter starts.
QStringList engineThreadEnvironment();

// Puts environment entries ("NAME=value") into this process's environment.
void putEnvironmentEntries(const QStringList& entries);

} // namespace velmo
