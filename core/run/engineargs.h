#pragma once

#include "core/run/engine.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// The ordered options both engine modes pass to the engine for one file.
QStringList engineArguments(const EngineJob& job, const std::optional<QString>& device);

} // namespace velmo
