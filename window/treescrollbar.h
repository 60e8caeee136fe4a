#pragma once

#include <QScrollBar>

namespace velmo {

// The file list's scrollbar. Its colours come from its style sheet; the
// arrows on its two end buttons are drawn here, as style sheets give no way
// to draw a plain triangle that scales with the button.
class TreeScrollBar final : public QScrollBar {
    Q_OBJECT
public:
    explicit TreeScrollBar(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace velmo
