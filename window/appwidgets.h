#pragma once

#include <QMap>
#include <QPixmap>
#include <QString>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QTreeWidget;

namespace velmo {

// The widgets DemucsApp's operations update, filled in by the window's builders
// (windowparts.h). All of them live in the UI thread and belong to the window.
struct AppWidgets {
    QFrame* scroll_frame = nullptr;
    QPixmap _header_icon;                  // the header's logo, when one was loaded
    QPushButton* _update_button = nullptr; // hidden until a newer version is known
    QTreeWidget* file_tree = nullptr;
    QScrollBar* _tree_scrollbar = nullptr;
    QMap<QString, QPushButton*> _stem_btns;
    QLabel* stem_hint = nullptr;
    QMap<QString, QPushButton*> _quality_btns;
    QLabel* output_hint = nullptr;
    QPushButton* btn_start = nullptr;
    QPushButton* btn_cancel = nullptr;
    QLabel* progress_frame_label = nullptr; // the status line
    QProgressBar* progress_total_bar = nullptr;
};

} // namespace velmo
