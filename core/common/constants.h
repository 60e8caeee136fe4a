#pragma once

#include "core/common/version.h"

#include <QString>
#include <QStringList>

#include <array>

namespace velmo {

// The version project() in the top CMakeLists.txt gives.
inline const QString VERSION = QStringLiteral(VELMO_VERSION_TEXT);

// The sample rate the models work at: every engine decodes to it and writes its
// stems at it.
inline constexpr int SAMPLE_RATE = 44100;

// Every list of stems in the application follows this order; a model's other
// sources (htdemucs_6s's guitar and piano) follow them in the model's own order.
inline const QStringList STEMS = {
    QStringLiteral("vocals"),
    QStringLiteral("drums"),
    QStringLiteral("bass"),
    QStringLiteral("other"),
};

struct QualityPreset {
    QString label;
    int shifts;
};

inline const std::array<QualityPreset, 3> QUALITY_PRESETS = {{
    {QStringLiteral("Normal (1x)"), 2},
    {QStringLiteral("High (2.5x)"), 5},
    {QStringLiteral("Ultra (5x)"), 10},
}};

inline const QString DEFAULT_QUALITY = QStringLiteral("High (2.5x)");

// Shift count of a preset label; 0 when the label names no preset.
inline int shiftsForPreset(const QString& label)
{
    for (const auto& preset : QUALITY_PRESETS) {
        if (preset.label == label)
            return preset.shifts;
    }
    return 0;
}

} // namespace velmo
