/*
 * Builds the output section: a row with the folder entry, the browse button and the format and
 * rate choices, and a hint label below it. User input goes from each widget's signal into the
 * SelectionModel. Each widget gets its starting content before its signal is connected, so
 * building the section writes nothing back to the model. The lambdas hold the model by reference,
 * so it must outlive the connections, which end with `context` or the widget that sends the
 * signal.
 */
#include "core/output/outputformat.h"
#include "core/output/outputrate.h"
#include "window/appwidgets.h"
#include "window/choicebox.h"
#include "window/packing.h"
#include "window/palette.h"
#include "window/selectionmodel.h"
#include "window/styles.h"
#include "window/widgets.h"
#include "window/windowparts.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmo {

namespace {

// The output's choices stand in the full row beside "Browse...", as high as the entry.
QComboBox* makeOutputChoice(QWidget* parent, const QString& objectName, const QString& name, int width)
{
    QComboBox* choice = makeChoice(parent, objectName, name, choiceStyle());
    choice->setFixedSize(width, 24);
    return choice;
}

} // namespace

void buildOutputFolder(SelectionModel& selection, AppWidgets& widgets, QFrame* section, QVBoxLayout* into,
                       QObject* context)
{
    QWidget* outRow = makeContainer(section, QStringLiteral("out_row"));
    QHBoxLayout* row = rowLayout(outRow);

    auto* entry = new QLineEdit(outRow);
    entry->setObjectName(QStringLiteral("output_entry"));
    entry->setAccessibleName(QStringLiteral("Output folder"));
    entry->setPlaceholderText(QStringLiteral("Leave empty for default path"));
    QPalette palette = entry->palette();
    palette.setColor(QPalette::Text, QColor(TEXT));
    palette.setColor(QPalette::PlaceholderText, QColor(WHITE_DARK));
    entry->setPalette(palette);
    entry->setStyleSheet(entryStyle());
    entry->setFixedHeight(24);
    // Files dropped anywhere on the window, the entry included, join the list.
    entry->setAcceptDrops(false);
    // Set before textChanged is connected, so the starting text is not written back to the
    // variable it came from.
    entry->setText(selection.outputVar().value());
    // The one child of this row with a stretch: spare width goes to the entry, while both choices
    // keep their fixed widths.
    packLeft(row, entry, {.fill = true, .expand = true});
    // Typing writes the variable; the variable's write notification (set up by
    // SelectionModel::showOutputFolder) brings the entry along when others write it.
    QObject::connect(entry, &QLineEdit::textChanged, context,
                     [&selection](const QString& text) { selection.outputVar() = text; });

    QPushButton* browse = makeLightButton(outRow, QStringLiteral("browse_button"), QStringLiteral("Browse..."), 60);
    packLeft(row, browse, {.padx = {8, 0}});
    QObject::connect(browse, &QPushButton::clicked, context, [&selection] { selection._choose_output(); });

    // What the song's files are: their format and their rate, beside where they go.
    QComboBox* format = makeOutputChoice(outRow, QStringLiteral("format_choice"), QStringLiteral("Output format"), 122);
    // Inside the loop `row` is a format and hides the layout of the same name; the packLeft after
    // it means the layout again.
    for (const OutputFormat& row : outputFormats())
        format->addItem(row.label, row.value);
    packLeft(row, format, {.padx = {6, 0}});
    // Connected after the items are in: the first item added to an empty combo box moves its index
    // from -1 to 0, which would otherwise call selectFormat during building. The lambda passes on
    // the item's value, not the label shown.
    QObject::connect(format, &QComboBox::currentIndexChanged, context,
                     [&selection, format] { selection.selectFormat(format->currentData().toString()); });
    QComboBox* rate = makeOutputChoice(outRow, QStringLiteral("rate_choice"), QStringLiteral("Sample rate"), 120);
    for (OutputRate choice : OUTPUT_RATES)
        rate->addItem(outputRateLabel(choice), outputRateValue(choice));
    packLeft(row, rate, {.padx = {6, 0}});
    // The same order as for the format, for the same reason: filling the list must not select a
    // rate in the model.
    QObject::connect(rate, &QComboBox::currentIndexChanged, context,
                     [&selection, rate] { selection.selectRate(rate->currentData().toString()); });
    packTop(into, outRow, {.padx = 10, .pady = {5, 3}, .fill = true});

    // Starts empty and is kept in `widgets`, so that code elsewhere can reach it to set its text.
    widgets.output_hint = makeLabel(section, QStringLiteral("output_hint"), QString(), TEXT_DIM, 11, false);
    widgets.output_hint->setAccessibleDescription(QStringLiteral("Where the results will go"));
    packTop(into, widgets.output_hint, {.padx = 10, .pady = {0, 5}, .anchor = Anchor::West});
}

} // namespace velmo
