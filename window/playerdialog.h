#pragma once

#include "core/player/stemplayer.h"

#include <QDialog>
#include <QList>
#include <QTimer>

#include <functional>
#include <memory>

class QGridLayout;
class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace velmo {

class LaneView;
class PositionBar;

// The player: a view of its own over one finished song. A lane per file of the
// song's final folder (its name, Solo, Mute, its volume and its waveform), one
// playhead across them, Play/Pause, the song's position, "Open folder", and a
// line that says when no sound can be heard. It draws what the StemPlayer hands
// it and asks it for the rest; it never decodes. Space plays and pauses (a
// focused button takes Space itself), the arrows seek. Lives in the UI thread.
class PlayerDialog final : public QDialog {
    Q_OBJECT
public:
    // `openFolder` shows the song's folder in the file manager.
    PlayerDialog(std::unique_ptr<StemPlayer> player, std::function<void(const QString&)> openFolder, QWidget* parent);
    ~PlayerDialog() override;

    StemPlayer& player() const { return *m_player; }
    const QList<LaneView*>& lanes() const { return m_laneViews; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct LaneControls {
        QLabel* name = nullptr;
        QPushButton* solo = nullptr;
        QPushButton* mute = nullptr;
        QSlider* volume = nullptr;
    };

    void buildHeader(QVBoxLayout* into);
    void buildLanes(QGridLayout* grid);
    void togglePlay();
    void step(double seconds);
    void seekFraction(double fraction);
    void showPlayback();
    void showLane(int index);
    void showPlayhead();

    std::unique_ptr<StemPlayer> m_player;
    std::function<void(const QString&)> m_openFolder;
    QPushButton* m_play = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_outputLine = nullptr;
    PositionBar* m_position = nullptr;
    QList<LaneView*> m_laneViews;
    QList<LaneControls> m_laneControls;
    QTimer m_playhead; // follows the sound while it plays
};

} // namespace velmo
