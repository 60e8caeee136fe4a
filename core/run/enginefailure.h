#pragma once

#include <QString>

namespace velmo {

// What a row shows after "Error: " when the engine ends a file with a non-zero
// exit code, the same in both engine modes: "demucs failed (code N)". A child
// engine ended by a signal gives the negative signal number as its code.
QString engineFailedMessage(long long code);

} // namespace velmo
