#include "core/presentation/progressvalue.h"
#include "window/appwidgets.h"
#include "window/packing.h"
#include "window/palette.h"
#include "window/styles.h"
#include "window/widgets.h"
#include "window/windowparts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmo {

QWidget* buildActionRow(const BatchCommands& commands, AppWidgets& widgets, QWidget* parent, QObject* context)
{
    QWidget* actionRow = makeContainer(parent, QStringLiteral("action_row"));
    QHBoxLayout* row = rowLayout(actionRow);

    QWidget* buttons = makeContainer(actionRow, QStringLiteral("btn_frame"));
    QHBoxLayout* buttonRow = rowLayout(buttons);
    widgets.btn_start =
        makeButton(buttons, QStringLiteral("btn_start"), QStringLiteral("Start"), 60, 26, startButtonStyle());
    packLeft(buttonRow, widgets.btn_start, {});
    widgets.btn_cancel =
        makeButton(buttons, QStringLiteral("btn_cancel"), QStringLiteral("Cancel"), 55, 26, cancelButtonStyle());
    widgets.btn_cancel->setEnabled(false);
    packLeft(buttonRow, widgets.btn_cancel, {.padx = {6, 0}});
    packLeft(row, buttons, {});
    QObject::connect(widgets.btn_start, &QPushButton::clicked, context, commands.start);
    QObject::connect(widgets.btn_cancel, &QPushButton::clicked, context, commands.cancel);

    QFrame* progress = makePanel(actionRow, QStringLiteral("progress_frame"), BG_FRAME, 8);
    progress->setAccessibleName(QStringLiteral("Progress"));
    QVBoxLayout* stack = stackLayout(progress);
    // The line's text is its accessible name, so a screen reader hears each
    // new status; what the line is comes as its description.
    widgets.progress_frame_label =
        makeLabel(progress, QStringLiteral("progress_frame_label"), QString(), TEXT_DIM, 11, false);
    widgets.progress_frame_label->setAccessibleDescription(QStringLiteral("Status"));
    packTop(stack, widgets.progress_frame_label, {.padx = 10, .pady = {5, 0}, .anchor = Anchor::West});

    widgets.progress_total_bar = new QProgressBar(progress);
    widgets.progress_total_bar->setObjectName(QStringLiteral("progress_total_bar"));
    widgets.progress_total_bar->setAccessibleName(QStringLiteral("Overall progress"));
    widgets.progress_total_bar->setStyleSheet(progressBarStyle());
    widgets.progress_total_bar->setTextVisible(false);
    widgets.progress_total_bar->setFixedHeight(8);
    widgets.progress_total_bar->setRange(0, PROGRESS_STEPS);
    widgets.progress_total_bar->setValue(0);
    packTop(stack, widgets.progress_total_bar, {.padx = 10, .pady = {3, 5}, .fill = true});
    finishStack(stack);
    packRight(row, progress, {.padx = {10, 0}, .fill = true, .expand = true});
    return actionRow;
}

} // namespace velmo
