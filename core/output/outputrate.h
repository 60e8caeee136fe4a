#pragma once

// The sample rate of a song's files: the model's (the engines' own), or the
// source's, so that the stems line up sample for sample with the source in a
// session of its rate.

#include <QString>

#include <optional>

namespace velmo {

enum class OutputRate { Model, Source };

inline constexpr OutputRate DEFAULT_OUTPUT_RATE = OutputRate::Model;

// In the settings file and on the command line: "44100" (the model's rate) or "source".
QString outputRateValue(OutputRate rate);
// In the window: "44.1 kHz" or "Same as source".
QString outputRateLabel(OutputRate rate);
// Both choices, in the window's order (the default first).
inline constexpr OutputRate OUTPUT_RATES[] = {OutputRate::Model, OutputRate::Source};

// The choice a value names, trimmed and in any letter case; none for another value.
std::optional<OutputRate> outputRateNamed(const QString& value);
// Every value, joined by "," (for messages and the help).
QString outputRateValues();

} // namespace velmo
