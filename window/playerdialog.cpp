/*
 * Lays out the player window and keeps it in step with the StemPlayer it owns. Clicks, keys and
 * slider moves go out as calls on the player; what the widgets show comes back through
 * showPlayback and showLane, connected to the player's signals, and through a timer that runs
 * showPlayhead while the song plays. The click handlers do not restyle their own buttons, so the
 * display follows the player's state and not the click. One index ties the parts together:
 * m_laneViews[i], m_laneControls[i] and the player's lane i are the same lane.
 */
#include "window/playerdialog.h"

#include "core/presentation/playtime.h"
#include "window/laneview.h"
#include "window/packing.h"
#include "window/palette.h"
#include "window/playeraccessible.h"
#include "window/positionbar.h"
#include "window/styles.h"
#include "window/togglelook.h"
#include "window/widgets.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

// The playhead moves at the display's pace while the song plays.
constexpr int kPlayheadMs = 30;

// The visible text is the same word in every lane, so the accessible name has to carry the lane's
// name as well.
QPushButton* makeLaneToggle(QWidget* parent, const QString& objectName, const QString& text, const QString& accessible)
{
    QPushButton* button = shapeButton(new ToggleButton(parent), objectName, text, 42, 22);
    button->setAccessibleName(accessible);
    // The dialog's sheet has the rules (playerStyle).
    button->setStyleSheet(QString());
    return button;
}

// A label styled by the dialog's sheet.
QLabel* makePlayerLabel(QWidget* parent, const QString& objectName, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    // QLabel would otherwise guess the format, and a folder or lane name that looks like markup
    // would be rendered instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* makePlayerButton(QWidget* parent, const QString& objectName, const QString& text, int width, int height)
{
    return shapeButton(new QPushButton(parent), objectName, text, width, height);
}

} // namespace

// The order matters: buildHeader, the position bar, buildLanes and the output line create the
// widgets that showLane and showPlayback write to without a null check, so the first refresh comes
// last.
PlayerDialog::PlayerDialog(std::unique_ptr<StemPlayer> player, std::function<void(const QString&)> openFolder,
                           QWidget* parent)
    : QDialog(parent), m_player(std::move(player)), m_openFolder(std::move(openFolder))
{
    installPlayerAccessibility();
    setObjectName(QStringLiteral("player"));
    const QString song = QFileInfo(m_player->song().folder).fileName();
    setWindowTitle(song + QStringLiteral(" - Velmo"));
    setModal(false);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(BG));
    setPalette(palette);
    setStyleSheet(playerStyle());
    // An opening size that the user can change: four lanes give 150 + 56 * 4 = 374 pixels of
    // height.
    resize(760, 150 + 56 * m_player->laneCount());

    auto* content = new QVBoxLayout(this);
    content->setContentsMargins(15, 10, 15, 10);
    content->setSpacing(6);
    buildHeader(content);

    auto* lanes = new QGridLayout;
    lanes->setHorizontalSpacing(6);
    lanes->setVerticalSpacing(4);
    // Column 4 takes all the spare width. The position bar in row 0 and the waveforms below share
    // it, so the playhead lines up across them.
    lanes->setColumnStretch(4, 1);
    content->addLayout(lanes);
    m_position = new PositionBar(this);
    lanes->addWidget(m_position, 0, 4);
    buildLanes(lanes);

    m_outputLine = makePlayerLabel(this, QStringLiteral("output_line"), QString());
    m_outputLine->setAccessibleDescription(QStringLiteral("Sound output"));
    content->addWidget(m_outputLine);
    content->addStretch(1);

    connect(m_position, &PositionBar::seekRequested, this, &PlayerDialog::seekFraction);
    connect(m_position, &PositionBar::stepRequested, this, &PlayerDialog::step);
    connect(m_player.get(), &StemPlayer::playbackChanged, this, &PlayerDialog::showPlayback);
    connect(m_player.get(), &StemPlayer::laneChanged, this, &PlayerDialog::showLane);
    m_playhead.setInterval(kPlayheadMs);
    connect(&m_playhead, &QTimer::timeout, this, &PlayerDialog::showPlayhead);

    // The signals report changes only, so the state the player already has is shown once by hand.
    for (int index = 0; index < m_player->laneCount(); ++index)
        showLane(index);
    showPlayback();
    m_play->setFocus(Qt::OtherFocusReason);
}

PlayerDialog::~PlayerDialog() = default;

void PlayerDialog::buildHeader(QVBoxLayout* into)
{
    auto* header = new QHBoxLayout;
    QLabel* title = makePlayerLabel(this, QStringLiteral("song_label"), QFileInfo(m_player->song().folder).fileName());
    header->addWidget(title);
    header->addStretch(1);
    QPushButton* folder =
        makePlayerButton(this, QStringLiteral("open_folder_button"), QStringLiteral("Open folder"), 80, 22);
    header->addWidget(folder);
    into->addLayout(header);
    // The song's folder is read at the click. An empty std::function would throw when called,
    // hence the test.
    connect(folder, &QPushButton::clicked, this, [this] {
        if (m_openFolder)
            m_openFolder(m_player->song().folder);
    });

    auto* transport = new QHBoxLayout;
    m_play = makePlayerButton(this, QStringLiteral("play_button"), QStringLiteral("Play"), 60, 26);
    transport->addWidget(m_play);
    m_time = makePlayerLabel(this, QStringLiteral("time_label"), QString());
    m_time->setAccessibleDescription(QStringLiteral("Position"));
    transport->addWidget(m_time);
    transport->addStretch(1);
    into->addLayout(transport);
    connect(m_play, &QPushButton::clicked, this, &PlayerDialog::togglePlay);
}

void PlayerDialog::buildLanes(QGridLayout* grid)
{
    // Row 0 belongs to the position bar, so lane 0 sits in row 1. Views and controls are appended
    // in the player's order, which is what lets showLane use one index for both lists; the lane
    // count must stay as it was here.
    for (int index = 0; index < m_player->laneCount(); ++index) {
        const StemPlayer::Lane lane = m_player->lane(index);
        const int row = index + 1;
        LaneControls controls;
        controls.name = makePlayerLabel(this, QStringLiteral("lane_name_") + lane.name, lane.name);
        controls.name->setProperty("lane", true);
        controls.name->setFixedWidth(64);
        grid->addWidget(controls.name, row, 0);
        controls.solo = makeLaneToggle(this, QStringLiteral("solo_") + lane.name, QStringLiteral("Solo"),
                                       QStringLiteral("Solo ") + lane.name);
        grid->addWidget(controls.solo, row, 1);
        controls.mute = makeLaneToggle(this, QStringLiteral("mute_") + lane.name, QStringLiteral("Mute"),
                                       QStringLiteral("Mute ") + lane.name);
        grid->addWidget(controls.mute, row, 2);
        controls.volume = new QSlider(Qt::Horizontal, this);
        controls.volume->setObjectName(QStringLiteral("volume_") + lane.name);
        controls.volume->setAccessibleName(lane.name + QStringLiteral(" volume"));
        controls.volume->setRange(0, 100);
        // Set before valueChanged is connected, so filling in the slider does not write a rounded
        // volume back to the player. Rounding is needed too: 0.29 * 100 is slightly below 29 in
        // floating point and a bare int() would give 28.
        controls.volume->setValue(int(std::lround(lane.volume * 100)));
        controls.volume->setFixedWidth(70);
        // A click on the slider leaves the keyboard focus where it was; a focused slider would
        // take the arrow keys for the volume instead of letting them seek.
        controls.volume->setFocusPolicy(Qt::TabFocus);
        grid->addWidget(controls.volume, row, 3);
        auto* view = new LaneView(lane.name, lane.path, this);
        grid->addWidget(view, row, 4);

        // The flag is read from the player at each click, not captured, so the toggle inverts the
        // current state even if something else changed it.
        connect(controls.solo, &QPushButton::clicked, this,
                [this, index] { m_player->setSolo(index, !m_player->lane(index).solo); });
        connect(controls.mute, &QPushButton::clicked, this,
                [this, index] { m_player->setMuted(index, !m_player->lane(index).muted); });
        connect(controls.volume, &QSlider::valueChanged, this,
                [this, index](int value) { m_player->setVolume(index, value / 100.0); });
        connect(view, &LaneView::seekRequested, this, &PlayerDialog::seekFraction);
        connect(view, &LaneView::stepRequested, this, &PlayerDialog::step);
        m_laneViews.append(view);
        m_laneControls.append(controls);
    }
}

void PlayerDialog::togglePlay()
{
    if (m_player->isPlaying())
        m_player->pause();
    else
        m_player->play();
}

// Moves by seconds from the current frame and stays within the song. At 44100 Hz, five seconds
// back from frame 88200 gives -132300, which becomes 0. The position bar sends infinities for Home
// and End, and the clamp turns them into the first frame and the length.
void PlayerDialog::step(double seconds)
{
    const int rate = m_player->sampleRate();
    // Without a rate, seconds have no meaning in frames, and an infinite step times zero would be
    // NaN, which the clamp does not catch.
    if (rate <= 0)
        return;
    const double target = double(m_player->position()) + seconds * rate;
    m_player->seek(qint64(std::clamp(target, 0.0, double(m_player->lengthFrames()))));
}

void PlayerDialog::seekFraction(double fraction)
{
    m_player->seek(qint64(std::llround(fraction * double(m_player->lengthFrames()))));
}

void PlayerDialog::keyPressEvent(QKeyEvent* event)
{
    // What the focused control did not take.
    switch (event->key()) {
    case Qt::Key_Space:
        togglePlay();
        return;
    case Qt::Key_Left:
        step(-5.0);
        return;
    case Qt::Key_Right:
        step(5.0);
        return;
    default:
        // The base class still gets the other keys; Escape closes the dialog through it.
        QDialog::keyPressEvent(event);
    }
}

// Runs on each playbackChanged. The button names what the next click does, not the present state.
// Texts are written only when they differ, so an unchanged label raises no new accessibility
// event.
void PlayerDialog::showPlayback()
{
    const bool playing = m_player->isPlaying();
    const QString action = playing ? QStringLiteral("Pause") : QStringLiteral("Play");
    if (m_play->text() != action) {
        m_play->setText(action);
        m_play->setAccessibleName(action);
    }
    const QString problem = m_player->outputProblem();
    if (m_outputLine->text() != problem) {
        m_outputLine->setText(problem);
        // The line's text is its name, so a screen reader hears it when it changes.
        m_outputLine->setAccessibleName(problem);
    }
    if (playing)
        m_playhead.start();
    else
        m_playhead.stop();
    // Needed after a stop as well: the timer no longer ticks, and this call draws the position
    // where the sound ended up.
    showPlayhead();
}

// Refreshes the state of all lanes but the peaks of lane `index` alone, because Solo reaches
// across lanes and a waveform does not. An index outside the lists is ignored.
void PlayerDialog::showLane(int index)
{
    if (index < 0 || index >= m_laneViews.size())
        return;
    bool anySolo = false;
    for (int other = 0; other < m_player->laneCount(); ++other) {
        const StemPlayer::Lane lane = m_player->lane(other);
        // A lane with a problem cannot be heard, so its Solo does not count; otherwise it would
        // mark every other lane as silent.
        anySolo = anySolo || (lane.solo && lane.problem.isEmpty());
    }
    // A solo changes what every other lane sounds like.
    for (int other = 0; other < m_player->laneCount(); ++other) {
        const StemPlayer::Lane lane = m_player->lane(other);
        // Mute wins over Solo. With lane 0 both soloed and muted, lane 0 is silent, and the lanes
        // without Solo are silent too, since anySolo does not look at the mute.
        const bool sounding = lane.problem.isEmpty() && !lane.muted && (!anySolo || lane.solo);
        m_laneViews[other]->setState(lane.solo, lane.muted, sounding, lane.problem);
        applyToggleLook(m_laneControls[other].solo, lane.solo);
        applyToggleLook(m_laneControls[other].mute, lane.muted);
    }
    const StemPlayer::Lane lane = m_player->lane(index);
    m_laneViews[index]->setPeaks(lane.peaks);
    m_laneViews[index]->refreshWaveform();
}

// The timer calls this about every 30 ms, so the time label is touched only when its text changes,
// while the views get each new fraction.
void PlayerDialog::showPlayhead()
{
    const qint64 length = m_player->lengthFrames();
    const qint64 position = m_player->position();
    m_position->setPosition(position, length, m_player->sampleRate());
    const QString time = playPositionText(position, length, m_player->sampleRate());
    if (m_time->text() != time)
        m_time->setText(time);
    // A song without a length has no place for a playhead: -1.0 lies outside the 0 to 1 range and
    // cannot be mistaken for the start.
    const double fraction = length > 0 ? double(position) / double(length) : -1.0;
    for (LaneView* view : std::as_const(m_laneViews))
        view->setPlayhead(fraction);
}

} // namespace velmo
