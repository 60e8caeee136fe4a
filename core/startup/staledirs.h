#pragma once

#include "core/startup/runconfig.h"

#include <QString>

namespace velmo {

// Removes an empty "htdemucs_ft" folder from the working directory and, in the
// packaged build, from the application directory. Never touches a folder that
// holds anything; every failure is ignored.
void cleanupStaleDemucsDirs(const RunConfig& config, const QString& workingDir);

} // namespace velmo
