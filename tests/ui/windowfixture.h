#pragma once

// The real main window in a throw-away application directory, with the file
// dialogs replaced by answers that the test sets up beforehand.

#include "window/demucsapp.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <memory>

namespace velmo::test {

class WindowFixture {
public:
    // `adjust` may change the seams before the window is built.
    explicit WindowFixture(const std::function<void(AppSeams&)>& adjust = {});
    ~WindowFixture();

    // Shows the window and waits until it is on screen.
    bool show();

    template <typename T> T* find(const QString& objectName) const { return root.findChild<T*>(objectName); }

    QTemporaryDir dir;
    QWidget root;
    std::unique_ptr<DemucsApp> app;

    // What the next open dialog returns (empty: cancelled), and the filter it was given.
    QStringList nextFiles;
    QString lastFilter;
    int openDialogs = 0;
    // What the next folder chooser returns (empty: cancelled).
    QString nextFolder;
    QStringList openedUrls;
};

// Paths as a drop on the window delivers them: file:// URLs, optionally with
// other URLs, sent through Qt's drag-and-drop events to the window. Returns
// whether the window accepted the drag and the drop.
bool dropOnWindow(QWidget* window, const QStringList& localPaths, const QStringList& otherUrls = {});

// `count` distinct audio paths ("/music/song 0.wav", ...); they need not exist.
QStringList songPaths(int count);

} // namespace velmo::test
