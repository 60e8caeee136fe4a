#pragma once

// Seams for a DemucsApp that stays on this machine: its folders are the test's
// own, the dialogs answer "cancelled", the browser opener does nothing, and the
// update check, should the settings let it run, asks a loopback port where
// nothing listens. Every test and benchmark that builds a DemucsApp starts here
// and changes only what it is about.

#include "window/appseams.h"

#include <QString>

namespace velmo::test {

// A manifest address on loopback that nobody answers.
inline constexpr const char* kUnansweredUpdateUrl = "https://127.0.0.1:9/velmo/version.json";

// `appDir` is the application directory (settings file, error log), the resource
// directory and the working directory swept at start, unless changed afterwards.
AppSeams offlineSeams(const QString& appDir, bool bundled = false);

} // namespace velmo::test
