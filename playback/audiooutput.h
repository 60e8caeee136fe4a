#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>

namespace velmo {

class LaneMixer;
class SinkHost;

// The sound output of one player: a QAudioSink on a thread of its own (the audio
// thread, given real-time priority where the system allows it), pulling the mix
// from the mixer. Its clock is the frames the output has played: the playhead is
// the frame the stream started at plus those, less any silence the mixer had to
// give. A seek starts a fresh stream, so nothing of the old position is heard
// after it; pause and resume hold the stream.
//
// Lives in the UI thread; every call returns at once, the audio thread does the
// work in the order of the calls.
class AudioOutput final : public QObject {
    Q_OBJECT
public:
    explicit AudioOutput(QObject* parent = nullptr);
    ~AudioOutput() override;

    // What to play from now on; `mixer` stays until it is replaced or this output goes.
    void setSource(LaneMixer* mixer, int sampleRate);
    // A fresh stream from `frame`: the mixer restarts at `generation`, the output
    // starts once the stream has read that far.
    void start(qint64 frame, quint64 generation);
    // Holds the stream where it is, and lets it go on.
    void pause();
    void resume();
    // Ends the stream; the playhead stays at `frame`.
    void stop(qint64 frame);

    // Empty while sound can play; otherwise why not.
    QString problem() const { return m_problem; }
    // The frame being heard now.
    qint64 heard() const { return m_heard.load(std::memory_order_acquire); }
    // Times the output ran dry (the audio thread was late), ever.
    quint64 underruns() const { return m_underruns.load(std::memory_order_acquire); }
    // Whether the audio thread got real-time priority; known once the thread runs.
    bool realtime() const { return m_realtime.load(std::memory_order_acquire); }

    static QString noOutputProblem();

Q_SIGNALS:
    void problemChanged();
    // The song played to its end.
    void ended();

private:
    friend class SinkHost;
    void setProblem(const QString& problem);

    QThread m_thread;
    SinkHost* m_host;
    QString m_problem;
    std::atomic<qint64> m_heard{0};
    std::atomic<quint64> m_underruns{0};
    std::atomic<bool> m_realtime{false};
};

} // namespace velmo
