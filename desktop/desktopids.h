#pragma once

#include <QString>

namespace velmo {

// The desktop entry's name, which is also Velmo's name on the session bus and
// the icon's name in the icon theme.
inline const QString APP_ID = QStringLiteral("app.velmo.Velmo");
// Where the org.freedesktop.Application object lives: the name with dots as slashes.
inline const QString APP_OBJECT_PATH = QStringLiteral("/app/velmo/Velmo");

} // namespace velmo
