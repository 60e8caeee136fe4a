#include "core/common/complement.h"
#include "core/model/knownmodels.h"
#include "window/appwidgets.h"
#include "window/choicebox.h"
#include "window/packing.h"
#include "window/palette.h"
#include "window/selectionmodel.h"
#include "window/styles.h"
#include "window/togglelook.h"
#include "window/widgets.h"
#include "window/windowparts.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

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

// The model's and the complement's choices, in the title row: each closed choice
// shows its settings word (the model's name, "sum" or "minus"), its list the labels.
QComboBox* makeTitleChoice(QWidget* parent, const QString& objectName, const QString& name, int height,
                           const QList<std::pair<QString, QString>>& labelsAndWords)
{
    ChoiceBox* choice = makeChoice(parent, objectName, name, titleChoiceStyle());
    for (const auto& [label, word] : labelsAndWords) {
        choice->addItem(label, word);
        choice->setItemData(choice->count() - 1, word, ChoiceBox::ShownTextRole);
    }
    choice->ensurePolished();
    const QFontMetrics metrics = choice->fontMetrics();
    int shown = 0;
    int listed = 0;
    for (const auto& [label, word] : labelsAndWords) {
        shown = std::max(shown, metrics.horizontalAdvance(word));
        listed = std::max(listed, metrics.horizontalAdvance(label));
    }
    // The widest word, a gap and the arrow's 14 pixels; the list as wide as its labels.
    choice->setFixedSize(shown + 4 + 14, height);
    choice->view()->setMinimumWidth(listed + 24);
    return choice;
}

// "STEMS" and, at the row's right end, the model's and the complement's choices,
// no higher than the title, so the panel keeps its layout.
QWidget* buildStemsTitleRow(SelectionModel& selection, QWidget* panel, QObject* context)
{
    QWidget* titleRow = makeContainer(panel, QStringLiteral("stems_title_row"));
    QHBoxLayout* row = rowLayout(titleRow);
    QLabel* title = makeLabel(titleRow, QStringLiteral("stems_title"), QStringLiteral("STEMS"), TEXT, 11, true);
    packLeft(row, title, {});
    const int height = title->sizeHint().height();

    QList<std::pair<QString, QString>> models;
    for (const ModelDescription& model : knownModels())
        models.append({model.label, model.name});
    QComboBox* model =
        makeTitleChoice(titleRow, QStringLiteral("model_choice"), QStringLiteral("Model"), height, models);
    packRight(row, model, {});
    QObject::connect(model, &QComboBox::currentIndexChanged, context,
                     [&selection, model] { selection.selectModel(model->currentData().toString()); });

    QList<std::pair<QString, QString>> complements;
    for (const Complement complement : {Complement::Sum, Complement::Minus})
        complements.append({complementLabel(complement), complementWord(complement)});
    QComboBox* complement = makeTitleChoice(titleRow, QStringLiteral("complement_choice"), QStringLiteral("Complement"),
                                            height, complements);
    packLeft(row, complement, {.padx = {10, 0}});
    QObject::connect(complement, &QComboBox::currentIndexChanged, context,
                     [&selection, complement] { selection.selectComplement(complement->currentData().toString()); });
    return titleRow;
}

QFrame* buildStemsPanel(SelectionModel& selection, AppWidgets& widgets, QWidget* parent, QObject* context)
{
    QFrame* panel = makePanel(parent, QStringLiteral("stems_frame"), BG_FRAME, 8);
    panel->setAccessibleName(QStringLiteral("Stems"));
    QVBoxLayout* stack = stackLayout(panel);
    packTop(stack, buildStemsTitleRow(selection, panel, context), {.padx = 10, .pady = {8, 0}, .fill = true});

    // A button for every stem a model may have; the model's are shown
    // (SelectionModel::updateStemButtons). Six share the row that four fill at 60.
    QWidget* checks = makeContainer(panel, QStringLiteral("checks_row"));
    QHBoxLayout* checksRow = rowLayout(checks);
    for (const QString& stem : everyKnownStem()) {
        auto* button = new ToggleButton(checks);
        shapeButton(button, QStringLiteral("stem_button_") + stem, stem, 0, 24);
        button->setPreferredWidth(60);
        button->setMinimumWidth(44);
        button->setMaximumWidth(60);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        packLeft(checksRow, button, {.padx = {0, 4}});
        QObject::connect(button, &QPushButton::clicked, context, [&selection, stem] { selection.toggleStem(stem); });
        widgets._stem_btns.insert(stem, button);
    }
    checksRow->addStretch(1);
    packTop(stack, checks, {.padx = 10, .pady = {5, 3}, .fill = true});

    widgets.stem_hint = makeLabel(panel, QStringLiteral("stem_hint"), QString(), TEXT_DIM, 11, false);
    widgets.stem_hint->setAccessibleDescription(QStringLiteral("Files each song will get"));
    // Six stems name more files than the panel's width holds: they go on a second
    // line. The hint spans the panel, so that it breaks only where its text would
    // go beyond it; its text starts at the left as the anchor puts it.
    widgets.stem_hint->setWordWrap(true);
    packTop(stack, widgets.stem_hint, {.padx = 10, .pady = {0, 5}, .fill = true});
    finishStack(stack);
    return panel;
}

QFrame* buildQualityPanel(SelectionModel& selection, AppWidgets& widgets, QWidget* parent, QObject* context)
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
        QObject::connect(button, &QPushButton::clicked, context,
                         [&selection, label] { selection.selectQuality(label); });
        widgets._quality_btns.insert(label, button);
    }
    packTop(stack, radios, {.padx = 10, .pady = {5, 8}, .fill = true});
    finishStack(stack);
    // As wide as its buttons; the STEMS panel takes the rest of the row.
    panel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return panel;
}

} // namespace

QWidget* buildPanelRow(SelectionModel& selection, AppWidgets& widgets, QWidget* parent, QObject* context)
{
    QWidget* rowFrame = makeContainer(parent, QStringLiteral("row_frame"));
    QHBoxLayout* row = rowLayout(rowFrame);
    QFrame* stems = buildStemsPanel(selection, widgets, rowFrame, context);
    stems->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    packLeft(row, stems, {.padx = {0, 4}, .fill = true, .expand = true});
    packLeft(row, buildQualityPanel(selection, widgets, rowFrame, context), {.padx = {4, 0}, .fill = true});
    return rowFrame;
}

} // namespace velmo
