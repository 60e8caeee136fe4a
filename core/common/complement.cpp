/*
 * Converts a complement choice to its settings word or window label and back; complementFromWord()
 * must accept each word complementWord() gives.
 */
#include "core/common/complement.h"

namespace velmo {

QString complementWord(Complement complement)
{
    return complement == Complement::Minus ? QStringLiteral("minus") : QStringLiteral("sum");
}

std::optional<Complement> complementFromWord(const QString& word)
{
    // " Minus " reads as minus; an empty or unknown word gives nullopt.
    const QString w = word.trimmed().toLower();
    if (w == u"sum")
        return Complement::Sum;
    if (w == u"minus")
        return Complement::Minus;
    return std::nullopt;
}

QString complementLabel(Complement complement)
{
    return complement == Complement::Minus ? QStringLiteral("mix minus the selected stems")
                                           : QStringLiteral("sum of the other stems");
}

} // namespace velmo
