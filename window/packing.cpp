/*
 * Translates Pack descriptions into Qt box layouts. stackLayout and rowLayout make containers
 * without margins or spacing, and the pack functions append children to them in call order, with
 * padding and stretch as separate layout items.
 */
#include "window/packing.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace velmo {

namespace {

// An empty alignment lets the child take its whole slot; with one set, Qt keeps the child at its
// preferred size. South has no meaning across the width and centres, as West does in
// verticalAlignment.
Qt::Alignment horizontalAlignment(const Pack& pack)
{
    if (pack.fill)
        return {};
    return pack.anchor == Anchor::West ? Qt::AlignLeft : Qt::AlignHCenter;
}

Qt::Alignment verticalAlignment(const Pack& pack)
{
    if (pack.fill)
        return {};
    return pack.anchor == Anchor::South ? Qt::AlignBottom : Qt::AlignVCenter;
}

// A side-placed child with vertical spacing gets a column of its own, so that
// the spacing and the anchor act within the row's full height.
void addToRow(QHBoxLayout* into, QWidget* child, const Pack& pack, int stretch)
{
    into->addSpacing(pack.padx.before);
    if (pack.pady.before == 0 && pack.pady.after == 0) {
        into->addWidget(child, stretch, verticalAlignment(pack));
    } else {
        auto* column = new QVBoxLayout;
        // With padding {4, 0} in a row 32 high, the child gets the lower 28 pixels to be aligned
        // in.
        column->setContentsMargins(0, pack.pady.before, 0, pack.pady.after);
        column->setSpacing(0);
        column->addWidget(child, 1, verticalAlignment(pack));
        into->addLayout(column, stretch);
    }
    into->addSpacing(pack.padx.after);
}

} // namespace

QVBoxLayout* stackLayout(QWidget* container)
{
    auto* layout = new QVBoxLayout(container);
    // Qt's style would otherwise add its own margins and gaps to the pads given in Pack.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

QHBoxLayout* rowLayout(QWidget* container)
{
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

void packTop(QVBoxLayout* into, QWidget* child, const Pack& pack)
{
    into->addSpacing(pack.pady.before);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(pack.padx.before, 0, pack.padx.after, 0);
    line->setSpacing(0);
    line->addWidget(child, 0, horizontalAlignment(pack));
    into->addLayout(line, pack.expand ? 1 : 0);
    into->addSpacing(pack.pady.after);
}

void packLeft(QHBoxLayout* into, QWidget* child, const Pack& pack)
{
    addToRow(into, child, pack, pack.expand ? 1 : 0);
}

void packRight(QHBoxLayout* into, QWidget* child, const Pack& pack)
{
    // The stretch takes the spare width and pushes the child to the right edge. A child packed
    // left after this lands to the right of it.
    if (!pack.expand)
        into->addStretch(1);
    addToRow(into, child, pack, pack.expand ? 1 : 0);
}

void finishStack(QVBoxLayout* layout)
{
    // An expanding child has a stretch of 1 too, so it would share the spare height with this one.
    layout->addStretch(1);
}

} // namespace velmo
