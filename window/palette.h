#pragma once

#include <QString>

namespace velmo {

// The window's seven named colours. ACCENT equals TEXT on purpose: the selected
// buttons, Start and the progress fill share the title colour.
inline const QString BG = QStringLiteral("#1F1F1F");
inline const QString BG_FRAME = QStringLiteral("#2E2E2E");
inline const QString TEXT = QStringLiteral("#F3E2D4");
inline const QString TEXT_DIM = QStringLiteral("#BBBABB");
inline const QString WHITE_DARK = QStringLiteral("#6F6D6A");
inline const QString ACCENT = TEXT;
inline const QString ACCENT_HOVER = QStringLiteral("#D4C4B0");

// The one literal colour beside the palette: the product name in the header
// and the text of selected file-list rows.
inline const QString WHITE = QStringLiteral("#FFFFFF");
// Background of selected file-list rows.
inline const QString ROW_SELECTED = QStringLiteral("#4A4A4A");

} // namespace velmo
