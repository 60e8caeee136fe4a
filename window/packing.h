#pragma once

class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;
class QWidget;

namespace velmo {

// Outer spacing of a packed child: (before, after), that is (left, right) or
// (top, bottom). One number means the same on both sides.
struct Pad {
    int before = 0;
    int after = 0;
    constexpr Pad() = default;
    constexpr Pad(int both) : before(both), after(both) {}
    constexpr Pad(int first, int second) : before(first), after(second) {}
};

// Where a child that does not fill its slot sits in it.
enum class Anchor { Center, West, South };

// How a child is placed in its container, in the terms of the window's layout
// tables: outer spacing, whether it stretches across its slot (fill) and
// whether it takes a share of the container's spare space (expand).
struct Pack {
    Pad padx{};
    Pad pady{};
    bool fill = false;
    bool expand = false;
    Anchor anchor = Anchor::Center;
};

// A vertical container whose children are packed from the top, with the spare
// space left below the last child.
QVBoxLayout* stackLayout(QWidget* container);
// A horizontal container whose children are packed from the left, and from
// the right after a gap that takes the spare space.
QHBoxLayout* rowLayout(QWidget* container);

// Packs `child` against the top of the space that earlier children left free.
// `fill` stretches it across the width.
void packTop(QVBoxLayout* into, QWidget* child, const Pack& pack);
// Packs `child` against the left of the remaining space. `fill` stretches it
// across the height.
void packLeft(QHBoxLayout* into, QWidget* child, const Pack& pack);
// Packs `child` against the right edge; call after every left child.
void packRight(QHBoxLayout* into, QWidget* child, const Pack& pack);
// Ends a vertical container: its spare space stays empty below the children.
void finishStack(QVBoxLayout* layout);

} // namespace velmo
