#include "core/output/outputformat.h"
#include "core/output/outputrate.h"
#include "window/choicebox.h"
#include "window/demucsapp.h"
#include "window/packing.h"
#include "window/palette.h"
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

// One of the output's choices: reached by Tab like the buttons (a click opens its
// list and leaves the keyboard where it was), each item the window's label with
// its settings value as data. A drop-down reads out its item to assistive
// technology, and takes its name from the label whose buddy it is; the items say
// to the eye what they are, so in this full row the label takes no room and is
// not drawn.
QComboBox* makeChoice(QWidget* parent, const QString& objectName, const QString& name, int width)
{
    auto* choice = new ChoiceBox(parent);
    choice->setObjectName(objectName);
    choice->setAccessibleName(name);
    choice->setFocusPolicy(Qt::TabFocus);
    choice->setStyleSheet(choiceStyle());
    choice->setFixedSize(width, 24);
    auto* label = new QLabel(name, parent);
    label->setObjectName(objectName + QStringLiteral("_label"));
    label->setBuddy(choice);
    label->hide();
    return choice;
}

} // namespace

void buildOutputFolder(DemucsApp& app, AppWidgets& widgets, QFrame* section, QVBoxLayout* into, QObject* context)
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
    entry->setText(app.output_var().value());
    packLeft(row, entry, {.fill = true, .expand = true});
    // Typing writes the variable; the variable's write notification (set up by
    // _build_ui) brings the entry along when others write it.
    QObject::connect(entry, &QLineEdit::textChanged, context, [&app](const QString& text) { app.output_var() = text; });

    QPushButton* browse = makeLightButton(outRow, QStringLiteral("browse_button"), QStringLiteral("Browse..."), 60);
    packLeft(row, browse, {.padx = {8, 0}});
    QObject::connect(browse, &QPushButton::clicked, context, [&app] { app._choose_output(); });

    // What the song's files are: their format and their rate, beside where they go.
    QComboBox* format = makeChoice(outRow, QStringLiteral("format_choice"), QStringLiteral("Output format"), 122);
    for (const OutputFormat& row : outputFormats())
        format->addItem(row.label, row.value);
    packLeft(row, format, {.padx = {6, 0}});
    QObject::connect(format, &QComboBox::currentIndexChanged, context,
                     [&app, format] { app._select_format(format->currentData().toString()); });
    QComboBox* rate = makeChoice(outRow, QStringLiteral("rate_choice"), QStringLiteral("Sample rate"), 120);
    for (OutputRate choice : OUTPUT_RATES)
        rate->addItem(outputRateLabel(choice), outputRateValue(choice));
    packLeft(row, rate, {.padx = {6, 0}});
    QObject::connect(rate, &QComboBox::currentIndexChanged, context,
                     [&app, rate] { app._select_rate(rate->currentData().toString()); });
    packTop(into, outRow, {.padx = 10, .pady = {5, 3}, .fill = true});

    widgets.output_hint = makeLabel(section, QStringLiteral("output_hint"), QString(), TEXT_DIM, 11, false);
    widgets.output_hint->setAccessibleDescription(QStringLiteral("Where the results will go"));
    packTop(into, widgets.output_hint, {.padx = 10, .pady = {0, 5}, .anchor = Anchor::West});
}

} // namespace velmo
