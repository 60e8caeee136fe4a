/*
 * Builds the Qt style sheets for the window's panels, labels, buttons, entries, list and player
 * from the palette's colours. Each function fills the numbered markers of a template and returns
 * the text, keeping no state. Some rules match dynamic properties such as selected and hot, so a
 * widget whose property changes must be repolished before its look follows. Start and Cancel share
 * one template, and the player's sheet joins three button sheets to its own label rules.
 */
#include "window/styles.h"

#include "window/palette.h"

namespace velmo {

namespace {

// Text colour of a disabled button: halfway between its text and its fill, so
// the face keeps its colour and the label fades into it.
QString fadedText(const QString& text, const QString& fill)
{
    // Reads two hex digits at offset 1, 3 or 5, so both colours must be written as "#RRGGBB"; a
    // colour name or a short form would not split into its channels.
    const auto channel = [](const QString& hex, int at) { return hex.mid(at, 2).toInt(nullptr, 16); };
    QString mixed = QStringLiteral("#");
    // Averages one channel a pass, rounding down: hex 10 and 35 are 16 and 53, their sum 69 halves
    // to 34, written as hex 22. Padding to two digits keeps a small value such as 5 from
    // shortening the colour.
    for (int at = 1; at < 7; at += 2)
        mixed += QStringLiteral("%1").arg((channel(text, at) + channel(fill, at)) / 2, 2, 16, QLatin1Char('0'));
    return mixed.toUpper();
}

QString pointSize(double points)
{
    // Two decimals and a point, whatever the locale: 9 becomes "9.00pt", and a fractional size is
    // not cut to a whole one.
    return QString::number(points, 'f', 2) + QStringLiteral("pt");
}

} // namespace

QString panelStyle(const QString& fill, int radius)
{
    return QStringLiteral("QFrame[velmoPanel=\"true\"] { background-color: %1; border: none; border-radius: %2px; }")
        .arg(fill)
        .arg(radius);
}

QString fillStyle(const QString& fill)
{
    return QStringLiteral("QFrame[velmoPanel=\"true\"] { background-color: %1; border: none; }").arg(fill);
}

QString labelStyle(const QString& colour, int pixelSize, bool bold)
{
    return QStringLiteral("QLabel { color: %1; font-size: %2px; font-weight: %3; background: transparent; }")
        .arg(colour)
        .arg(pixelSize)
        .arg(bold ? QStringLiteral("bold") : QStringLiteral("normal"));
}

QString lightButtonStyle()
{
    return QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; border-radius: 3px;"
                          " font-size: 11px; padding: 0px; outline: none; }"
                          "QPushButton:hover { background-color: %3; }")
        .arg(TEXT_DIM, BG, TEXT);
}

QString toggleButtonStyle()
{
    // The hot rule also asks for selected to be false, so a hot left on a selected button has no
    // effect. It sets the border's colour alone and leaves the 2px width and the hover fill to the
    // other rules.
    return QStringLiteral("QPushButton { border-radius: 3px; font-size: 11px; padding: 0px; outline: none; }"
                          "QPushButton[selected=\"true\"] { background-color: %1; color: %2; border: 1px solid %1; }"
                          "QPushButton[selected=\"true\"]:hover { background-color: %1; }"
                          "QPushButton[selected=\"false\"] { background-color: transparent; color: %3;"
                          " border: 2px solid %4; }"
                          "QPushButton[selected=\"false\"]:hover { background-color: %5; }"
                          "QPushButton[selected=\"false\"][hot=\"true\"] { border-color: %1; }")
        .arg(ACCENT, BG, TEXT_DIM, WHITE_DARK, BG_FRAME);
}

namespace {

// Start and Cancel: a solid face, dark text, a faded text while disabled.
QString actionButtonStyle(const QString& face, const QString& font)
{
    // One arg call fills the markers by number, so %5 may stand before %3; an empty font just adds
    // no font rules. Hover is limited to enabled buttons and the disabled rule changes only the
    // text, so a disabled button keeps its face under the pointer.
    return QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; border-radius: 4px;"
                          "%5 padding: 0px; outline: none; }"
                          "QPushButton:hover:enabled { background-color: %3; }"
                          "QPushButton:disabled { color: %4; }")
        .arg(face, BG, ACCENT_HOVER, fadedText(BG, face), font);
}

} // namespace

QString startButtonStyle()
{
    return actionButtonStyle(ACCENT, QStringLiteral(" font-size: 12px; font-weight: bold;"));
}

QString cancelButtonStyle()
{
    // No font of its own: Cancel keeps the toolkit's default button font.
    return actionButtonStyle(WHITE_DARK, QString());
}

QString updateButtonStyle()
{
    // As wide as its text: the inner spacing only keeps the text clear of the
    // fully rounded ends.
    return QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; border-radius: 10px;"
                          " font-size: 10px; font-weight: bold; padding: 0px 10px; outline: none; }"
                          "QPushButton:hover { background-color: %3; }")
        .arg(TEXT, BG, ACCENT_HOVER);
}

QString entryStyle()
{
    // No text colour here: a style sheet's text colour would also decide the
    // placeholder's; both come from the entry's palette instead.
    return QStringLiteral("QLineEdit { background-color: %1; border: 1px solid %2; border-radius: 4px;"
                          " padding: 0px 6px; font-size: 12px; selection-background-color: %3;"
                          " selection-color: %4; }"
                          "QLineEdit:focus { border-color: %5; }")
        .arg(BG, WHITE_DARK, ROW_SELECTED, WHITE, TEXT_DIM);
}

QString choiceStyle()
{
    // The box as the entry's; the list it opens in the panels' fill, the chosen
    // row as a selected file-list row.
    return QStringLiteral("QComboBox { background-color: %1; color: %2; border: 1px solid %3; border-radius: 4px;"
                          " padding: 0px 6px; font-size: 11px; }"
                          "QComboBox:hover { border-color: %4; }"
                          "QComboBox::drop-down { border: none; background: transparent; width: 14px; }"
                          "QComboBox QAbstractItemView { background-color: %5; color: %2; border: 1px solid %3;"
                          " selection-background-color: %6; selection-color: %7; outline: none; }")
        .arg(BG, TEXT, WHITE_DARK, TEXT_DIM, BG_FRAME, ROW_SELECTED, WHITE);
}

QString progressBarStyle()
{
    return QStringLiteral("QProgressBar { background-color: %1; border: none; border-radius: 4px; }"
                          "QProgressBar::chunk { background-color: %2; border-radius: 4px; }")
        .arg(BG, ACCENT);
}

QString treeStyle(const TreeUnits& units)
{
    // Each arg call fills the lowest markers left: first %1 to %3, then the row height as %4, then
    // %5 to %10, so a marker added in between shifts what the later calls fill. Both row colours
    // are %1, which leaves no stripes, and the section's hover rule repeats its normal look so
    // that a heading does not react to the pointer.
    return QStringLiteral("QTreeWidget { background-color: %1; alternate-background-color: %1; color: %2; border: none;"
                          " font-family: \"Segoe UI\"; font-size: %3; font-weight: normal; outline: none; }"
                          "QTreeWidget::item { height: %4px; border: none; }"
                          "QTreeWidget::item:selected { background-color: %5; color: %6; }"
                          "QTreeWidget::item:focus { border: 1px dotted %7; }"
                          "QHeaderView { background-color: %1; border: none; font-family: \"Segoe UI\"; font-size: %10;"
                          " font-weight: bold; }"
                          "QHeaderView::section { background-color: %8; color: %7; border: 1px solid %9;"
                          " padding: 4px 10px; }"
                          "QHeaderView::section:hover { background-color: %8; color: %7; }")
        .arg(BG_FRAME, TEXT, pointSize(units.fontPt))
        .arg(units.rowHeight)
        .arg(ROW_SELECTED, WHITE, TEXT_DIM, BG, WHITE_DARK, pointSize(units.headingFontPt));
}

QString treeScrollbarStyle(const TreeUnits& units)
{
    // The bar's width is also the end buttons' height and the margin that keeps the handle clear
    // of them: at 16, a 16px button sits in a 16px margin at either end. The handle gets no
    // shorter than the bar is wide.
    return QStringLiteral(
               "QScrollBar:vertical { background-color: %1; border: none; width: %2px; margin: %2px 0px %2px 0px; }"
               "QScrollBar::handle:vertical { background-color: %3; border: none; min-height: %2px; }"
               "QScrollBar::handle:vertical:hover { background-color: %4; }"
               "QScrollBar::sub-line:vertical { background-color: %3; border: none; height: %2px;"
               " subcontrol-position: top; subcontrol-origin: margin; }"
               "QScrollBar::add-line:vertical { background-color: %3; border: none; height: %2px;"
               " subcontrol-position: bottom; subcontrol-origin: margin; }"
               "QScrollBar::sub-line:vertical:hover, QScrollBar::add-line:vertical:hover { background-color: %4; }"
               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
        .arg(BG_FRAME)
        .arg(units.scrollbarWidth)
        .arg(WHITE_DARK, TEXT_DIM);
}

QString playerStyle()
{
    // The toggle rules in the same sheet name plain QPushButton and so reach these two buttons as
    // well; a rule with an object name outranks them. Each occurrence is replaced, so the hover
    // and disabled rules are scoped too.
    const auto scoped = [](QString sheet, const QString& name) {
        return sheet.replace(QStringLiteral("QPushButton"), QStringLiteral("QPushButton#") + name);
    };
    return QStringLiteral("QLabel { color: %1; font-size: 11px; background: transparent; }"
                          "QLabel#song_label { color: %2; font-size: 14px; font-weight: bold; }"
                          "QLabel[lane=\"true\"] { font-weight: bold; }"
                          "QLabel#time_label, QLabel#output_line { color: %3; }")
               .arg(TEXT, WHITE, TEXT_DIM) +
           scoped(lightButtonStyle(), QStringLiteral("open_folder_button")) +
           scoped(startButtonStyle(), QStringLiteral("play_button")) + toggleButtonStyle();
}

} // namespace velmo
