/*
 * Derives stem order, needed sub-models and averaging shares from a model's sources and weights. A
 * source's position in `sources` is its index into each `weights` list, so both must keep one
 * order.
 */
#include "core/model/modeldescription.h"

#include "core/common/constants.h"

namespace velmo {

QStringList ModelDescription::stems() const
{
    QStringList ordered;
    for (const QString& stem : STEMS)
        if (sources.contains(stem))
            ordered << stem;
    for (const QString& source : sources)
        if (!ordered.contains(source))
            ordered << source;
    return ordered;
}

QList<int> ModelDescription::subModelsFor(const QStringList& stems) const
{
    QList<int> needed;
    for (int m = 0; m < subModels.size(); ++m) {
        for (const QString& stem : stems) {
            // For htdemucs_ft, "vocals" is source 3, which only sub-model 3 weighs; an unknown
            // stem gives -1 and needs nothing.
            const qsizetype source = sources.indexOf(stem);
            if (source >= 0 && source < subModels.at(m).weights.size() && subModels.at(m).weights.at(source) != 0) {
                needed << m;
                break;
            }
        }
    }
    return needed;
}

double ModelDescription::share(int model, int source) const
{
    double total = 0;
    for (const SubModel& sub : subModels)
        total += source < sub.weights.size() ? sub.weights.at(source) : 0.0;
    const QList<double>& weights = subModels.at(model).weights;
    // Returning here when no sub-model weighs the source avoids dividing by zero.
    if (total == 0 || source >= weights.size())
        return 0;
    return weights.at(source) / total;
}

} // namespace velmo
