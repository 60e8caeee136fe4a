#pragma once

#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace velmo {

// Small factories for the window's recurring pieces. Every piece gets an
// object name (tests and style rules find it by that name).

// A frame with its own fill and, when radius > 0, rounded corners.
QFrame* makePanel(QWidget* parent, const QString& objectName, const QString& fill, int radius);
// A transparent container: its parent's colour shows through.
QWidget* makeContainer(QWidget* parent, const QString& objectName);
QLabel* makeLabel(QWidget* parent, const QString& objectName, const QString& text, const QString& colour, int pixelSize,
                  bool bold);
// A button of fixed size (a size of 0 leaves that side to the text). Its
// accessible name is its text. Tab reaches it; Space, Enter and Return press it.
QPushButton* makeButton(QWidget* parent, const QString& objectName, const QString& text, int width, int height,
                        const QString& styleSheet);
// The same for a button made elsewhere, which keeps its own style sheet.
QPushButton* shapeButton(QPushButton* button, const QString& objectName, const QString& text, int width, int height);
// The secondary buttons ("Save Settings", "Open Files...", "Clear List",
// "Browse..."): height 22, each with its own width.
QPushButton* makeLightButton(QWidget* parent, const QString& objectName, const QString& text, int width);

} // namespace velmo
