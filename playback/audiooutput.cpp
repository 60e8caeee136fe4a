#include "playback/audiooutput.h"

#include "playback/audiothreadpriority.h"
#include "playback/lanemixer.h"
#include "playback/mixdevice.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace velmo {

namespace {

// What the output holds ahead of what is heard: enough for a busy machine's
// scheduling, short enough that solo, mute and pause answer at once.
constexpr int kBufferMs = 120;
// How long a fresh stream waits for the first blocks before it starts anyway.
constexpr int kPrimeLimitMs = 500;

} // namespace

// The audio thread's side: everything here runs on it.
class SinkHost final : public QObject {
public:
    explicit SinkHost(AudioOutput& output) : m_output(output) {}

    void init()
    {
        m_output.m_realtime.store(raiseAudioThreadPriority(), std::memory_order_release);
        m_prime = new QTimer(this);
        m_prime->setInterval(2);
        QObject::connect(m_prime, &QTimer::timeout, this, [this] { primeTick(); });
        m_clock = new QTimer(this);
        m_clock->setInterval(10);
        QObject::connect(m_clock, &QTimer::timeout, this, [this] { publishHeard(); });
        findDevice();
    }

    void setSource(LaneMixer* mixer, int rate)
    {
        stopStream();
        m_mixer = mixer;
        m_rate = rate;
    }

    void start(qint64 frame, quint64 generation)
    {
        stopStream();
        if (!m_mixer)
            return;
        if (m_device.isNull() && !findDevice())
            return;
        m_mixer->restart(generation, frame);
        m_startFrame = frame;
        m_primeTimer.start();
        m_prime->start();
    }

    void pause()
    {
        if (m_prime->isActive()) {
            m_prime->stop();
            m_primePaused = true;
        }
        if (m_sink && m_sink->state() != QAudio::StoppedState) {
            m_sink->suspend();
            publishHeard();
        }
        m_clock->stop();
    }

    void resume()
    {
        if (m_primePaused) {
            m_primePaused = false;
            m_primeTimer.start();
            m_prime->start();
        } else if (m_sink) {
            m_sink->resume();
            m_clock->start();
        }
    }

    void stop(qint64 frame)
    {
        stopStream();
        m_output.m_heard.store(frame, std::memory_order_release);
    }

    void shutdown()
    {
        stopStream();
        delete m_prime;
        delete m_clock;
        m_prime = m_clock = nullptr;
    }

private:
    bool findDevice()
    {
        m_device = QMediaDevices::defaultAudioOutput();
        reportProblem(m_device.isNull() ? AudioOutput::noOutputProblem() : QString());
        return !m_device.isNull();
    }

    void reportProblem(const QString& problem)
    {
        QMetaObject::invokeMethod(
            &m_output, [output = &m_output, problem] { output->setProblem(problem); }, Qt::QueuedConnection);
    }

    void primeTick()
    {
        if (!m_mixer->prime() && m_primeTimer.elapsed() < kPrimeLimitMs)
            return;
        m_prime->stop();
        openStream();
    }

    void openStream()
    {
        QAudioFormat format;
        format.setSampleRate(m_rate);
        format.setChannelCount(2);
        format.setChannelConfig(QAudioFormat::ChannelConfigStereo);
        format.setSampleFormat(QAudioFormat::Float);
        MixDevice::Samples samples = MixDevice::Samples::Float;
        if (!m_device.isFormatSupported(format)) {
            format.setSampleFormat(QAudioFormat::Int16);
            samples = MixDevice::Samples::Int16;
        }
        m_source = std::make_unique<MixDevice>(*m_mixer, samples);
        m_source->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        m_sink = new QAudioSink(m_device, format, this);
        m_sink->setBufferSize(format.bytesForDuration(qint64(kBufferMs) * 1000));
        QObject::connect(m_sink, &QAudioSink::stateChanged, this, [this](QAudio::State state) { sinkState(state); });
        m_sink->start(m_source.get());
        if (m_sink->state() == QAudio::StoppedState && m_sink->error() != QAudio::NoError) {
            stopStream();
            reportProblem(QStringLiteral("The sound output cannot be opened."));
            return;
        }
        reportProblem(QString());
        m_clock->start();
    }

    void sinkState(QAudio::State state)
    {
        if (!m_sink)
            return;
        if (state == QAudio::IdleState && m_sink->error() == QAudio::UnderrunError)
            m_output.m_underruns.fetch_add(1, std::memory_order_acq_rel);
        if (state == QAudio::IdleState && m_mixer->atEnd() && m_sink->error() == QAudio::NoError) {
            stopStream();
            m_output.m_heard.store(m_mixer->length(), std::memory_order_release);
            QMetaObject::invokeMethod(
                &m_output, [output = &m_output] { Q_EMIT output->ended(); }, Qt::QueuedConnection);
        } else if (state == QAudio::StoppedState && m_sink->error() == QAudio::FatalError) {
            stopStream();
            reportProblem(QStringLiteral("The sound output went away."));
        }
    }

    void publishHeard()
    {
        if (!m_sink || !m_mixer)
            return;
        const qint64 played = m_sink->processedUSecs() * m_rate / 1000000;
        const qint64 heard = m_startFrame + std::max<qint64>(0, played - m_mixer->silentFrames());
        m_output.m_heard.store(std::clamp(heard, m_startFrame, m_mixer->position()), std::memory_order_release);
    }

    void stopStream()
    {
        m_primePaused = false;
        if (m_prime)
            m_prime->stop();
        if (m_clock)
            m_clock->stop();
        if (m_sink) {
            QObject::disconnect(m_sink, nullptr, this, nullptr);
            m_sink->stop();
            delete m_sink;
            m_sink = nullptr;
        }
        m_source.reset();
    }

    AudioOutput& m_output;
    QAudioDevice m_device;
    LaneMixer* m_mixer = nullptr;
    int m_rate = 0;
    qint64 m_startFrame = 0;
    QTimer* m_prime = nullptr;
    QTimer* m_clock = nullptr;
    QElapsedTimer m_primeTimer;
    bool m_primePaused = false; // paused before the stream could start
    std::unique_ptr<MixDevice> m_source;
    QAudioSink* m_sink = nullptr;
};

AudioOutput::AudioOutput(QObject* parent) : QObject(parent), m_host(new SinkHost(*this))
{
    m_thread.setObjectName(QStringLiteral("velmo audio"));
    m_host->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_host, [host = m_host] { host->init(); }, Qt::QueuedConnection);
}

AudioOutput::~AudioOutput()
{
    QMetaObject::invokeMethod(
        m_host, [host = m_host] { host->shutdown(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_host;
}

QString AudioOutput::noOutputProblem()
{
    return QStringLiteral("No sound output is available.");
}

void AudioOutput::setSource(LaneMixer* mixer, int sampleRate)
{
    QMetaObject::invokeMethod(
        m_host, [host = m_host, mixer, sampleRate] { host->setSource(mixer, sampleRate); }, Qt::QueuedConnection);
}

void AudioOutput::start(qint64 frame, quint64 generation)
{
    m_heard.store(frame, std::memory_order_release);
    QMetaObject::invokeMethod(
        m_host, [host = m_host, frame, generation] { host->start(frame, generation); }, Qt::QueuedConnection);
}

void AudioOutput::pause()
{
    QMetaObject::invokeMethod(
        m_host, [host = m_host] { host->pause(); }, Qt::QueuedConnection);
}

void AudioOutput::resume()
{
    QMetaObject::invokeMethod(
        m_host, [host = m_host] { host->resume(); }, Qt::QueuedConnection);
}

void AudioOutput::stop(qint64 frame)
{
    m_heard.store(frame, std::memory_order_release);
    QMetaObject::invokeMethod(
        m_host, [host = m_host, frame] { host->stop(frame); }, Qt::QueuedConnection);
}

void AudioOutput::setProblem(const QString& problem)
{
    // A problem is told each time it stops a stream, the same as before or not.
    if (problem == m_problem && problem.isEmpty())
        return;
    m_problem = problem;
    Q_EMIT problemChanged();
}

} // namespace velmo
