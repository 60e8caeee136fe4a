#include "core/common/constants.h"
#include "window/appwidgets.h"
#include "window/lanczos.h"
#include "window/packing.h"
#include "window/palette.h"
#include "window/styles.h"
#include "window/widgets.h"
#include "window/windowparts.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>

namespace velmo {

namespace {

constexpr int kLogoSize = 24;
constexpr int kUpdateGap = 10;
constexpr int kHeaderHeight = 40;
// The header's labels take the toolkit's usual single-line height. The
// version label's offset of 4 below its top, anchored at its bottom, puts its
// small text on the base line of the name; that holds in a row as high as a
// label plus the offset, so the row sits in the middle of the header.
constexpr int kLabelHeight = 28;
constexpr int kRowInset = (kHeaderHeight - (kLabelHeight + 4)) / 2;

// The update notice comes with a gap before it; while the notice is hidden
// the gap closes too, so the hidden notice takes no room at all.
class GapFollowsVisibility final : public QObject {
public:
    GapFollowsVisibility(QWidget* watched, QSpacerItem* gap, QLayout* layout)
        : QObject(watched), m_gap(gap), m_layout(layout)
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
            const bool shown = event->type() == QEvent::ShowToParent;
            m_gap->changeSize(shown ? kUpdateGap : 0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
            m_layout->invalidate();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QSpacerItem* m_gap;
    QLayout* m_layout;
};

} // namespace

QFrame* buildHeader(AppWidgets& widgets, const QImage& logo, const HeaderCommands& commands, QWidget* parent,
                    QObject* context)
{
    QFrame* header = makePanel(parent, QStringLiteral("header"), BG, 0);
    header->setFixedHeight(kHeaderHeight);
    QHBoxLayout* row = rowLayout(header);
    row->setContentsMargins(0, kRowInset, 0, kRowInset);

    // The window icon keeps the loaded image; the header shows it resampled to
    // a 24 x 24 square whatever its proportions.
    if (!logo.isNull()) {
        const QImage square = lanczosResize(logo, kLogoSize, kLogoSize);
        if (!square.isNull()) {
            widgets._header_icon = QPixmap::fromImage(square);
            auto* label = new QLabel(header);
            label->setObjectName(QStringLiteral("logo_label"));
            label->setPixmap(widgets._header_icon);
            label->setFixedSize(kLogoSize, kLogoSize);
            label->setAccessibleName(QStringLiteral("Velmo logo"));
            packLeft(row, label, {});
        }
    }

    QLabel* name = makeLabel(header, QStringLiteral("name_label"), QStringLiteral("Velmo"), WHITE, 16, true);
    name->setFixedHeight(kLabelHeight);
    packLeft(row, name, {.padx = {2, 0}});

    QLabel* version =
        makeLabel(header, QStringLiteral("version_label"), QStringLiteral("v") + VERSION, WHITE_DARK, 10, false);
    version->setFixedHeight(kLabelHeight);
    packLeft(row, version, {.padx = {6, 0}, .pady = {4, 0}, .anchor = Anchor::South});

    widgets._update_button = makeButton(header, QStringLiteral("update_button"), QString(), 0, 20, updateButtonStyle());
    auto* gap = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    row->addSpacerItem(gap);
    packLeft(row, widgets._update_button, {.pady = {4, 0}});
    widgets._update_button->hide();
    new GapFollowsVisibility(widgets._update_button, gap, row);
    QObject::connect(widgets._update_button, &QPushButton::clicked, context, commands.openUpdateUrl);

    QPushButton* save =
        makeLightButton(header, QStringLiteral("save_settings_button"), QStringLiteral("Save Settings"), 90);
    packRight(row, save, {});
    QObject::connect(save, &QPushButton::clicked, context, commands.saveSettings);
    return header;
}

} // namespace velmo
