#pragma once

// How the application stores a text of its own in an INI value so that it comes
// back as it was, white space around it aside (the dialect trims every value).
//
// Most texts are stored as they stand: "%", backslashes and any character are
// written literally (the file is UTF-8), and line breaks continue the value on lines
// indented by a tab, as configparser itself writes them; any reader of the dialect
// sees the same text.
//
// The dialect cannot carry a few texts that way: a line inside the value with white
// space at either end, a line beginning with "#" or ";" (a comment there), and a
// carriage return (a line break to every reader). Such a text is stored guarded: an
// empty first line, then one line per piece between line breaks, each piece between
// "|" and "|", or between "|" and "<" when a carriage return rather than a line
// feed follows it. For "a \r\n#b" that is (continued lines shown unindented):
//     key =
//     |a <
//     ||
//     |#b|
// A value of that shape is read back as the text it guards; no other value is
// touched on reading.

#include <QString>

namespace velmo {

// The value to store for a text; reading it back with decodeIniValue() gives the
// text trimmed of white space at both ends. Stored as it stands whenever that holds.
QString encodeIniValue(const QString& text);

// The text that a value read from the file stands for.
QString decodeIniValue(const QString& value);

} // namespace velmo
