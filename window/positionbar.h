#pragma once

#include <QString>
#include <QWidget>

namespace velmo {

// The song's timeline above the lanes: the elapsed part and the playhead. A
// click or a drag puts the playhead there; with the keyboard focus the arrows
// seek by five seconds, Page Up and Page Down by thirty, Home and End to the
// ends. A screen reader finds it as the slider "Position" whose value is the
// playhead in seconds and whose text says it against the length ("1:23 of
// 4:56"), read when asked. Lives in the UI thread.
class PositionBar final : public QWidget {
    Q_OBJECT
public:
    explicit PositionBar(QWidget* parent);

    void setPosition(qint64 frame, qint64 length, int sampleRate);

    qint64 position() const { return m_position; }
    qint64 length() const { return m_length; }
    int sampleRate() const { return m_rate; }
    double seconds() const { return m_rate > 0 ? double(m_position) / m_rate : 0.0; }
    double lengthSeconds() const { return m_rate > 0 ? double(m_length) / m_rate : 0.0; }
    QString positionText() const;

Q_SIGNALS:
    void seekRequested(double fraction);
    // Seconds forward (negative: back); Home and End: -inf and +inf.
    void stepRequested(double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void seekTo(double x);

    qint64 m_position = 0;
    qint64 m_length = 0;
    int m_rate = 0;
};

} // namespace velmo
