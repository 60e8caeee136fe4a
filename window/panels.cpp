#include "window/demucsapp.h"
#include "window/packing.h"
#include "window/palette.h"
#include "window/togglelook.h"
#include "window/widgets.h"
#include "window/windowparts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmo {

namespace {

QPushButton* makeToggle(QWidget* parent, const QString& objectName, const QString& text, int width)
{
    return shapeButton(new ToggleButton(parent), objectName, text, width, 24);
}

// "Normal (1x)" -> "quality_button_normal"
QString qualityObjectName(const QString& label)
{
    return QStringLiteral("quality_button_") + label.section(QLatin1Char(' '), 0, 0).toLower();
}

QFrame* buildStemsPanel(DemucsApp& app, AppWidgets& widgets, QWidget* parent, QObject* context)
{
    QFrame* panel = makePanel(parent, QStringLiteral("stems_frame"), BG_FRAME, 8);
    panel->setAccessibleName(QStringLiteral("Stems"));
    QVBoxLayout* stack = stackLayout(panel);
    packTop(stack, makeLabel(panel, QStringLiteral("stems_title"), QStringLiteral("STEMS"), TEXT, 11, true),
            {.padx = 10, .pady = {8, 0}, .anchor = Anchor::West});

    QWidget* checks = makeContainer(panel, QStringLiteral("checks_row"));
    QHBoxLayout* checksRow = rowLayout(checks);
    for (const QString& stem : STEMS) {
        QPushButton* button = makeToggle(checks, QStringLiteral("stem_button_") + stem, stem, 60);
        packLeft(checksRow, button, {.padx = {0, 4}});
        QObject::connect(button, &QPushButton::clicked, context, [&app, stem] { app._toggle_stem(stem); });
        widgets._stem_btns.insert(stem, button);
    }
    checksRow->addStretch(1);
    packTop(stack, checks, {.padx = 10, .pady = {5, 3}, .fill = true});

    widgets.stem_hint = makeLabel(panel, QStringLiteral("stem_hint"), QString(), TEXT_DIM, 11, false);
    widgets.stem_hint->setAccessibleDescription(QStringLiteral("Files each song will get"));
    packTop(stack, widgets.stem_hint, {.padx = 10, .pady = {0, 5}, .anchor = Anchor::West});
    finishStack(stack);
    return panel;
}

QFrame* buildQualityPanel(DemucsApp& app, AppWidgets& widgets, QWidget* parent, QObject* context)
{
    QFrame* panel = makePanel(parent, QStringLiteral("quality_frame"), BG_FRAME, 8);
    panel->setAccessibleName(QStringLiteral("Quality"));
    QVBoxLayout* stack = stackLayout(panel);
    packTop(stack, makeLabel(panel, QStringLiteral("quality_title"), QStringLiteral("QUALITY"), TEXT, 11, true),
            {.padx = 10, .pady = {8, 0}, .anchor = Anchor::West});

    QWidget* radios = makeContainer(panel, QStringLiteral("radio_row"));
    QHBoxLayout* radioRow = rowLayout(radios);
    for (const QualityPreset& preset : QUALITY_PRESETS) {
        const QString label = preset.label;
        QPushButton* button = makeToggle(radios, qualityObjectName(label), label, 67);
        packLeft(radioRow, button, {.padx = {0, 4}});
        QObject::connect(button, &QPushButton::clicked, context, [&app, label] { app._select_quality(label); });
        widgets._quality_btns.insert(label, button);
    }
    packTop(stack, radios, {.padx = 10, .pady = {5, 8}, .fill = true});
    finishStack(stack);
    // As wide as its buttons; the STEMS panel takes the rest of the row.
    panel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return panel;
}

} // namespace

QWidget* buildPanelRow(DemucsApp& app, AppWidgets& widgets, QWidget* parent, QObject* context)
{
    QWidget* rowFrame = makeContainer(parent, QStringLiteral("row_frame"));
    QHBoxLayout* row = rowLayout(rowFrame);
    QFrame* stems = buildStemsPanel(app, widgets, rowFrame, context);
    stems->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    packLeft(row, stems, {.padx = {0, 4}, .fill = true, .expand = true});
    packLeft(row, buildQualityPanel(app, widgets, rowFrame, context), {.padx = {4, 0}, .fill = true});
    return rowFrame;
}

} // namespace velmo
