#pragma once

#include <QString>

#include <optional>

namespace velmo {

// What the one file of the stems a selection leaves out holds. Sum: the sum of the
// unselected stems, as designed (every network of the model runs). Minus: the decoded mix
// less the selected stems, as Demucs's --other-method minus makes it: only the selected
// stems' networks need to run, and the stems with their complement add up to the mix.
enum class Complement { Sum, Minus };

// "sum" and "minus": the settings file's and the command line's words.
QString complementWord(Complement complement);
std::optional<Complement> complementFromWord(const QString& word);
// What the window calls it: "sum of the other stems", "mix minus the selected stems".
QString complementLabel(Complement complement);

} // namespace velmo
