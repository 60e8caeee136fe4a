/*
 * Converts the output-rate choice to its stored value and window label, and back by comparing text
 * with those same stored values, so writing and reading cannot drift apart.
 */
#include "core/output/outputrate.h"

#include "core/common/constants.h"

#include <QStringList>

namespace velmo {

QString outputRateValue(OutputRate rate)
{
    return rate == OutputRate::Source ? QStringLiteral("source") : QString::number(SAMPLE_RATE);
}

QString outputRateLabel(OutputRate rate)
{
    if (rate == OutputRate::Source)
        return QStringLiteral("Same as source");
    // "44.1 kHz": the model's rate in kilohertz, as a session shows it.
    return QString::number(SAMPLE_RATE / 1000.0, 'g', 4) + QStringLiteral(" kHz");
}

std::optional<OutputRate> outputRateNamed(const QString& value)
{
    // Only the input is lowercased, so each stored value must itself be lowercase to match: "
    // Source " becomes "source" and is found.
    const QString word = value.trimmed().toLower();
    for (OutputRate rate : OUTPUT_RATES)
        if (outputRateValue(rate) == word)
            return rate;
    // Matching is textual, not numeric: "44100.0" ends here although "44100" is accepted.
    return std::nullopt;
}

QString outputRateValues()
{
    QStringList values;
    for (OutputRate rate : OUTPUT_RATES)
        values << outputRateValue(rate);
    return values.join(u',');
}

} // namespace velmo
