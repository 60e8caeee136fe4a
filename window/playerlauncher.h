#pragma once

#include "core/player/finishedsong.h"
#include "core/player/stemplayer.h"
#include "window/playerdialog.h"

#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace velmo {

// Opens finished songs in the player, one at a time: opening another song closes
// the player that was open, and its sound with it. Without a factory (a window
// that app/ gave no player) nothing opens. Lives in the UI thread.
class PlayerLauncher final {
public:
    // `openFolder` shows a folder in the file manager; empty: the desktop's URL opener.
    PlayerLauncher(QWidget* window, StemPlayerFactory factory, std::function<void(const QString&)> openFolder);
    // The open player closes with it.
    ~PlayerLauncher();

    PlayerLauncher(const PlayerLauncher&) = delete;
    PlayerLauncher& operator=(const PlayerLauncher&) = delete;

    bool available() const { return bool(m_factory); }
    // The player over `song`, shown; null when none can open.
    PlayerDialog* open(const FinishedSong& song);
    void openFolder(const QString& folder) const;
    // The player that is open, if any.
    PlayerDialog* current() const { return m_dialog.data(); }

private:
    QWidget* m_window;
    StemPlayerFactory m_factory;
    std::function<void(const QString&)> m_openFolder;
    QPointer<PlayerDialog> m_dialog;
};

} // namespace velmo
