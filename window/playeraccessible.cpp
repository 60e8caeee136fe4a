/*
 * Lets screen readers read the player's lanes and read or move its position bar. Qt asks the
 * installed factory, playerAccessible, for an interface by class name, and the factory wraps the
 * widget in one of the two classes here. The wrappers hold no copy of the state: each answer is
 * fetched from the widget when it is asked for. A value set by a screen reader leaves as the bar's
 * own seekRequested signal, so it takes the same path as a mouse click.
 */
#include "window/playeraccessible.h"

#include "window/laneview.h"
#include "window/positionbar.h"

#include <QAccessibleWidget>

#include <cmath>

namespace velmo {

namespace {

class LaneAccessible final : public QAccessibleWidget {
public:
    explicit LaneAccessible(LaneView* lane) : QAccessibleWidget(lane, QAccessible::Graphic) {}

    QString text(QAccessible::Text kind) const override
    {
        // The state alone, never the tooltip that a widget without a description lends it.
        if (kind == QAccessible::Description)
            return static_cast<LaneView*>(object())->stateText();
        return QAccessibleWidget::text(kind);
    }
};

class PositionAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit PositionAccessible(PositionBar* bar) : QAccessibleWidget(bar, QAccessible::Slider) {}

    // The cast shifts the pointer to the QAccessibleValueInterface base. With two bases, a plain
    // `this` returned as void* would have the wrong address.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        // Both the value's text and the description: readers ask for either.
        if (kind == QAccessible::Value || kind == QAccessible::Description)
            return bar()->positionText();
        return QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override { return bar()->seconds(); }
    void setCurrentValue(const QVariant& value) override
    {
        // Seconds become a fraction of the length: 75 in a song of 300 asks for 0.25. Without a
        // length there is nothing to divide by and no request goes out.
        const double length = bar()->lengthSeconds();
        if (length > 0)
            Q_EMIT bar()->seekRequested(std::clamp(value.toDouble() / length, 0.0, 1.0));
    }
    QVariant maximumValue() const override { return bar()->lengthSeconds(); }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 1.0; }

private:
    PositionBar* bar() const { return static_cast<PositionBar*>(object()); }
};

QAccessibleInterface* playerAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("velmo::LaneView"))
        return new LaneAccessible(static_cast<LaneView*>(object));
    if (className == QLatin1String("velmo::PositionBar"))
        return new PositionAccessible(static_cast<PositionBar*>(object));
    // Null lets Qt go on to its other factories for the remaining widgets.
    return nullptr;
}

} // namespace

void installPlayerAccessibility()
{
    // Each PlayerDialog calls this, but a static is initialised once, so the factory is registered
    // a single time.
    static const bool installed = [] {
        QAccessible::installFactory(playerAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace velmo
