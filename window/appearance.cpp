#include "window/appearance.h"

#include "window/palette.h"
#include "window/toolkitscaling.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace velmo {

namespace {

const QString DARK_BLUE = QStringLiteral("#1F538D");

} // namespace

void applyToolkitScaling(std::optional<double> dpiFactor)
{
    if (dpiFactor) {
        // The process is system-DPI-aware by now, so the toolkit's own factor is
        // the screen DPI over 96; unrounded, it equals ours.
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
        return;
    }
    leaveToolkitUnscaled();
}

void applyDarkAppearance(QApplication& app)
{
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);

    QPalette dark;
    const auto all = [&dark](QPalette::ColorRole role, const QString& colour) { dark.setColor(role, QColor(colour)); };
    all(QPalette::Window, BG);
    all(QPalette::WindowText, TEXT);
    all(QPalette::Base, BG_FRAME);
    all(QPalette::AlternateBase, BG);
    all(QPalette::Text, TEXT);
    all(QPalette::PlaceholderText, WHITE_DARK);
    all(QPalette::Button, BG_FRAME);
    all(QPalette::ButtonText, TEXT);
    all(QPalette::BrightText, WHITE);
    all(QPalette::ToolTipBase, BG_FRAME);
    all(QPalette::ToolTipText, TEXT);
    all(QPalette::Highlight, DARK_BLUE);
    all(QPalette::HighlightedText, WHITE);
    all(QPalette::Link, ACCENT_HOVER);
    all(QPalette::Light, WHITE_DARK);
    all(QPalette::Midlight, QStringLiteral("#3A3A3A"));
    all(QPalette::Mid, QStringLiteral("#262626"));
    all(QPalette::Dark, QStringLiteral("#151515"));
    all(QPalette::Shadow, QStringLiteral("#000000"));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, QColor(WHITE_DARK));
    app.setPalette(dark);
}

} // namespace velmo
