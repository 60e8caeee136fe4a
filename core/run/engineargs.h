#pragma once

#include "core/run/engine.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// The output base: the trimmed output-folder text, else the source file's folder.
QString outputBase(const QString& filepath, const QString& output_dir);

// The ordered options both engine modes pass to the engine for one file.
QStringList engineArguments(const EngineJob& job, const std::optional<QString>& device);

} // namespace velmo
