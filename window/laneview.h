#pragma once

#include "core/player/lanepeaks.h"

#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <memory>

namespace velmo {

// One lane's waveform with the song's playhead across it. It paints the peaks it
// is handed, never samples. A click puts the playhead where it lands; dragging
// the lane out gives a file drag of its file (file managers and audio
// workstations take it), and Ctrl+C puts the file on the clipboard the same way.
// With the keyboard focus the arrows seek by five seconds, Home and End to the
// ends. Its accessible name is the lane's name and its description its state
// ("solo", "muted", or what is wrong with its file). Lives in the UI thread.
class LaneView final : public QWidget {
    Q_OBJECT
public:
    LaneView(const QString& name, const QString& path, QWidget* parent);

    // What the lane shows: its peaks (null until known), the playhead as a fraction
    // of the song (negative: none), whether it sounds, and its file's problem.
    void setPeaks(std::shared_ptr<const LanePeaks> peaks);
    void setPlayhead(double fraction);
    void setState(bool solo, bool muted, bool sounding, const QString& problem);
    // Peaks (or a sketch) published since the waveform was last drawn are drawn;
    // shown, the view tells the peaks how many columns it draws them in.
    void refreshWaveform();
    // Whether the waveform reaches across the lane at its resolution: drawn from
    // its exact peaks to its end or, beyond the exact ones drawn, from a sketch of
    // at least a peak for each column of pixels.
    bool showsWaveformAcross() const
    {
        return m_peaks && m_peaks->size() > 0 &&
               (m_drawnPeaks == m_peaks->size() || m_drawnSketch >= m_waveform.width());
    }
    // Whether the waveform shows the lane's exact peaks to its end.
    bool showsWholeWaveform() const { return m_peaks && m_peaks->finished() && m_drawnPeaks == m_peaks->ready(); }

    const QString& path() const { return m_path; }
    const QString& problem() const { return m_problem; }
    // The accessible description: "solo", "muted", "solo, muted", the problem, or empty.
    QString stateText() const;

Q_SIGNALS:
    // The user asked for this fraction of the song.
    void seekRequested(double fraction);
    // The arrows: seconds forward (negative: back); Home and End: -inf and +inf.
    void stepRequested(double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void startFileDrag();
    int playheadX() const;

    QString m_name;
    QString m_path;
    std::shared_ptr<const LanePeaks> m_peaks;
    QImage m_waveform;
    qsizetype m_drawnPeaks = -1; // how many were in when m_waveform was drawn
    qsizetype m_drawnSketch = 0; // and how many of the sketch's
    double m_playhead = -1.0;
    bool m_solo = false;
    bool m_muted = false;
    bool m_sounding = true;
    QString m_problem;
    QPoint m_pressAt;
    bool m_pressed = false;
};

} // namespace velmo
