// cancel_soak for one engine: velmo_cancelsoak native|inprocess|child
//
// Starts VELMO_SOAK_COUNT batches (100 unless set) of one short clip through DemucsApp
// and presses Cancel in each at a seeded random moment of its run, from the first
// instants to the last ones before the song is placed. Every tenth batch starts in a
// new window with a new engine, so that loading and compiling are run into too; for
// the native engine one in twenty (the 11th, the 31st, ...) also begins with an empty
// network folder, and its Cancel falls into the preparation of a random network.
//
// After each batch: nothing left below the output folder but, at most, the whole
// result of a song finished before the Cancel took hold; no descendant process still
// running. Resident memory is measured after an uncancelled batch that follows the
// fifth Cancel, and again after one that follows the last.
//
// Prints cancel_soak_<engine>_worst_s, _median_s (seconds from Cancel to "Cancelled"
// on the status line) and _rss_growth_mb; each failed check prints a line starting
// "cancel_soak: FAIL" on standard error, and the exit status is then 1.
#include "app/startup.h"
#include "benchbatches.h"
#include "core/output/stemcombination.h"
#include "core/run/fallbackengine.h"
#include "native/nativeengine.h"
#include "soakchildren.h"
#include "soakleftovers.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>

using namespace velmo;
using bench::Batches;
using bench::EngineChoice;

namespace {

constexpr double CLIP_SECONDS = 5.0;
constexpr int FRESH_APP_EVERY = 10;
constexpr int EMPTY_NETWORKS_EVERY = 20;
// A Cancel that does not reach "Cancelled" or the batch's end by then counts as hung.
constexpr int HANG_MS = 120000;
// How long a child may take to disappear once the batch is over.
constexpr int CHILD_GRACE_MS = 2000;
// Resident memory may move by heap fragmentation and caches; a leak of a few MiB a
// batch grows well past this over a hundred batches.
constexpr double RSS_GROWTH_LIMIT_MIB = 64;

struct SoakedEngine {
    const char* name;
    EngineChoice kind;
};

std::optional<SoakedEngine> engineNamed(const QString& name)
{
    if (name == u"native")
        return SoakedEngine{"native", EngineChoice::Native};
    if (name == u"inprocess")
        return SoakedEngine{"inprocess", EngineChoice::InProcessPython};
    if (name == u"child")
        return SoakedEngine{"child", EngineChoice::ChildPython};
    return std::nullopt;
}

QString statusLine(DemucsApp& app)
{
    return app.widgets().progress_frame_label->text().simplified();
}

// The k of "Preparing model k/4" on the status line, else 0.
int preparingModel(DemucsApp& app)
{
    static const QRegularExpression preparing(QStringLiteral("Preparing model (\\d+)/"));
    const QRegularExpressionMatch match = preparing.match(statusLine(app));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

class Soak {
public:
    Soak(const SoakedEngine& engine, const QString& dir, const QString& clip)
        : m_engine(engine), m_dir(dir), m_clip(clip), m_song(QFileInfo(clip).completeBaseName()),
          m_frames(bench::wholeWavFrames(clip)), m_random(20240611u + static_cast<unsigned>(engine.kind)),
          m_networkCache(qgetenv("XDG_CACHE_HOME"))
    {
    }

    int run(int count)
    {
        // The first batch of the first window may have to prepare the networks; the
        // second is a kept engine's, and a new window's first one loads or compiles.
        freshApp();
        reference(QStringLiteral("warm-up batch"));
        m_horizon[0] = reference(QStringLiteral("reference batch"));
        freshApp();
        m_horizon[1] = reference(QStringLiteral("new window's reference batch"));
        std::fprintf(stderr, "%s: a batch takes %.2f s, a new window's first %.2f s\n", m_engine.name, m_horizon[0],
                     m_horizon[1]);

        const int baselineAfter = std::min(5, count);
        double baselineMiB = 0;
        for (int batch = 1; batch <= count; ++batch) {
            const bool fresh = (batch - 1) % FRESH_APP_EVERY == 0;
            const bool emptyNetworks =
                m_engine.kind == EngineChoice::Native && (batch - 1) % EMPTY_NETWORKS_EVERY == FRESH_APP_EVERY;
            cancelOne(batch, fresh, emptyNetworks, m_horizon[fresh ? 1 : 0]);
            if (batch == baselineAfter)
                baselineMiB = settledResidentMiB(QStringLiteral("batch after Cancel %1").arg(batch));
        }
        const double lastMiB = settledResidentMiB(QStringLiteral("batch after the last Cancel"));
        const double growth = lastMiB - baselineMiB;
        if (growth > RSS_GROWTH_LIMIT_MIB)
            fail(QStringLiteral("resident memory grew by %1 MiB (%2 MiB after Cancel %3, %4 MiB after the last)")
                     .arg(growth, 0, 'f', 0)
                     .arg(baselineMiB, 0, 'f', 0)
                     .arg(baselineAfter)
                     .arg(lastMiB, 0, 'f', 0));
        m_batches.reset();
        checkChildren(QStringLiteral("the end"));

        std::printf("cancel_soak_%s_worst_s: %.3f\n", m_engine.name,
                    m_latencies.isEmpty() ? 0 : *std::max_element(m_latencies.begin(), m_latencies.end()));
        std::printf("cancel_soak_%s_median_s: %.3f\n", m_engine.name, median(m_latencies));
        std::printf("cancel_soak_%s_rss_growth_mb: %.1f\n", m_engine.name, growth);
        std::printf("cancel_soak_%s_cancels: %lld\n", m_engine.name, static_cast<long long>(m_latencies.size()));
        std::printf("cancel_soak_%s_finished_before_cancel: %d\n", m_engine.name, m_finishedFirst);
        std::fflush(stdout);
        return m_failed ? 1 : 0;
    }

private:
    void freshApp()
    {
        m_batches.reset();
        m_batches =
            std::make_unique<Batches>(m_dir.filePath(QStringLiteral("window%1").arg(++m_windows)), m_engine.kind);
    }

    DemucsApp& app() { return m_batches->app(); }

    // A batch of its own draw of stems; the files its song's folder ends with.
    QStringList chooseStems()
    {
        QStringList stems = STEMS;
        std::shuffle(stems.begin(), stems.end(), m_random);
        const int kept = std::uniform_int_distribution<int>(1, static_cast<int>(stems.size()))(m_random);
        QStringList result;
        for (const QString& stem : STEMS) {
            app().stem_var(stem) = stems.indexOf(stem) < kept;
            if (stems.indexOf(stem) < kept)
                result << stem + QStringLiteral(".wav");
        }
        if (kept < STEMS.size()) {
            QStringList selected;
            for (const QString& file : result)
                selected << QFileInfo(file).completeBaseName();
            result << complementName(selected);
        }
        return result;
    }

    // A tenth of the presses in the first tenth of the run, a tenth in the last, the
    // rest anywhere in it: the edges are brief but are where the engines change hands.
    double pressMoment(double horizon)
    {
        const double pick = std::uniform_real_distribution<double>(0, 1)(m_random);
        const double within = std::uniform_real_distribution<double>(0, 1)(m_random);
        if (pick < 0.25)
            return within * 0.1 * horizon;
        if (pick < 0.5)
            return (0.9 + within * 0.1) * horizon;
        return within * horizon;
    }

    // A batch that ends before its press is checked, and drawn again (a new window
    // again where it was to be a new window's first) within its own length: the
    // machine's load changes the batches' length as the soak goes on.
    void cancelOne(int batch, bool fresh, bool emptyNetworks, double& horizon)
    {
        for (int attempt = 1;; ++attempt) {
            if (emptyNetworks) {
                const QString cache = m_dir.filePath(QStringLiteral("empty-cache%1-%2").arg(batch).arg(attempt));
                qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
            }
            if (fresh)
                freshApp();
            const QStringList expected = chooseStems();
            const QString what =
                QStringLiteral("batch %1 (%2)")
                    .arg(batch)
                    .arg(emptyNetworks ? QStringLiteral("new window, empty network folder")
                                       : (fresh ? QStringLiteral("new window") : QStringLiteral("kept window")));
            QElapsedTimer sinceStart;
            sinceStart.start();
            if (!m_batches->start(m_clip)) {
                fail(what + QStringLiteral(": did not start"));
                return;
            }
            const bool pressed = emptyNetworks ? pressWhilePreparing() : pressAt(pressMoment(horizon));
            const double at = sinceStart.nsecsElapsed() / 1e9;
            const QString status = statusLine(app());
            const QString moment =
                QStringLiteral("%1, Cancel at %2 s during \"%3\"").arg(what).arg(at, 0, 'f', 3).arg(status);
            const std::optional<double> latency =
                pressed ? bench::secondsToCancelled(app(), HANG_MS) : std::optional<double>();
            if (!latency) {
                waitForEnd(moment);
                const QString end = statusLine(app());
                if (!end.contains(QStringLiteral("Done!")))
                    fail(moment + QStringLiteral(": the batch ended without \"Cancelled\", saying \"%1\"").arg(end));
                ++m_finishedFirst;
                if (!emptyNetworks)
                    horizon = sinceStart.nsecsElapsed() / 1e9;
                std::fprintf(stderr, "%s %s: finished before Cancel took hold (%s)\n", m_engine.name,
                             qPrintable(pressed ? moment : what), qPrintable(end));
                check(moment + QStringLiteral(", finished before Cancel"), expected);
                restoreNetworkCache(emptyNetworks);
                if (attempt < 10)
                    continue;
                fail(what + QStringLiteral(": ten draws all came after the batch's end"));
                return;
            }
            m_latencies << *latency;
            waitForEnd(moment);
            std::fprintf(stderr, "%s %s, stems %s: Cancelled after %.3f s, resident %.0f MiB\n", m_engine.name,
                         qPrintable(moment), qPrintable(expected.join(u' ')), *latency,
                         test::processStatusMiB("VmRSS:"));
            if (check(moment, expected))
                std::fprintf(stderr, "%s %s: the song was finished and placed whole\n", m_engine.name,
                             qPrintable(moment));
            restoreNetworkCache(emptyNetworks);
            if (emptyNetworks)
                freshApp(); // the next batches use the prepared networks again
            return;
        }
    }

    // Whether the batch still ran `seconds` after Start, when Cancel is pressed.
    bool pressAt(double seconds) { return bench::stillRunsAfter(app(), seconds); }

    // Waits for "Preparing model k/4" with a random k, then a random part of two
    // seconds; whether the batch still runs then.
    bool pressWhilePreparing()
    {
        const int model = std::uniform_int_distribution<int>(1, 4)(m_random);
        const double delay = std::uniform_real_distribution<double>(0, 2)(m_random);
        QElapsedTimer waited;
        waited.start();
        while (app().run_state().running && preparingModel(app()) < model && waited.elapsed() < HANG_MS)
            bench::stillRunsAfter(app(), 0.01);
        if (preparingModel(app()) == 0)
            std::fprintf(stderr, "%s: the preparation was not seen (%s)\n", m_engine.name,
                         qPrintable(statusLine(app())));
        return bench::stillRunsAfter(app(), delay);
    }

    void waitForEnd(const QString& what)
    {
        if (bench::stillRunsAfter(app(), HANG_MS / 1000.0))
            hang(what + QStringLiteral(": the batch did not end within %1 s").arg(HANG_MS / 1000));
        m_batches->waitForIdle();
    }

    // Leftovers and surviving children; the output folder is emptied for the next
    // batch. Whether the song's whole result was there.
    bool check(const QString& what, const QStringList& expected)
    {
        const QString base = m_batches->outputBase();
        const bench::OutputsLeft left = bench::outputsLeft(base, m_song, expected, m_frames);
        if (!left.leftovers.isEmpty())
            fail(what + QStringLiteral(": left ") + left.leftovers.join(QStringLiteral(", ")));
        checkChildren(what);
        QDir(base).removeRecursively();
        return left.complete;
    }

    void checkChildren(const QString& what)
    {
        QStringList collected;
        const QStringList running = bench::survivingDescendants(CHILD_GRACE_MS, &collected);
        if (!running.isEmpty())
            fail(what + QStringLiteral(": still running ") + running.join(QStringLiteral("; ")));
        if (!collected.isEmpty())
            std::fprintf(stderr, "%s %s: collected exited processes nobody waited for: %s\n", m_engine.name,
                         qPrintable(what), qPrintable(collected.join(QStringLiteral(", "))));
    }

    // An uncancelled batch of all four stems: its seconds, and it must end whole.
    double reference(const QString& what)
    {
        QStringList expected;
        for (const QString& stem : STEMS) {
            app().stem_var(stem) = true;
            expected << stem + QStringLiteral(".wav");
        }
        const double seconds = m_batches->run(m_clip);
        const QString status = statusLine(app());
        if (!status.contains(QStringLiteral("Done!")))
            fail(what + QStringLiteral(" ended with \"%1\"").arg(status));
        if (const auto* native = dynamic_cast<const FallbackEngine*>(app().session().engine());
            native && native->fellBackThisBatch())
            fail(what + QStringLiteral(": the native engine fell back to the Python engine (see its error log)"));
        if (!check(what, expected))
            fail(what + QStringLiteral(": no whole result"));
        return seconds;
    }

    double settledResidentMiB(const QString& what)
    {
        reference(what);
        return test::processStatusMiB("VmRSS:");
    }

    void restoreNetworkCache(bool emptyNetworks)
    {
        if (emptyNetworks)
            qputenv("XDG_CACHE_HOME", m_networkCache);
    }

    void fail(const QString& why)
    {
        m_failed = true;
        std::fprintf(stderr, "cancel_soak: FAIL %s %s\n", m_engine.name, qPrintable(why));
    }

    // Nothing more can be measured; the engine's children die with this process.
    [[noreturn]] void hang(const QString& why)
    {
        fail(why);
        std::fflush(stderr);
        std::_Exit(1);
    }

    SoakedEngine m_engine;
    QDir m_dir;
    QString m_clip;
    QString m_song;
    qint64 m_frames;
    std::mt19937 m_random;
    QByteArray m_networkCache;
    // Seconds of an uncancelled batch in a kept window [0] and in a new window [1].
    double m_horizon[2] = {0, 0};
    std::unique_ptr<Batches> m_batches;
    int m_windows = 0;
    QList<double> m_latencies;
    int m_finishedFirst = 0;
    bool m_failed = false;
};

} // namespace

int main(int argc, char** argv)
{
    // As velmo starts, before the application object, for every kind of engine.
    startUpForEveryEngine(argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const std::optional<SoakedEngine> engine = engineNamed(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    if (!engine) {
        std::fprintf(stderr, "usage: velmo_cancelsoak native|inprocess|child\n");
        return 2;
    }
    bool given = false;
    const int count = qEnvironmentVariableIntValue("VELMO_SOAK_COUNT", &given);
    if (!bench::adoptOrphans())
        std::fprintf(stderr, "velmo_cancelsoak: orphaned grandchildren cannot be watched\n");
    QTemporaryDir dir;
    const QString clip = QDir(dir.path()).filePath(QStringLiteral("song.wav"));
    if (!test::writeToneWav(clip, CLIP_SECONDS))
        return 1;
    return Soak(*engine, dir.path(), clip).run(given && count > 0 ? count : 100);
}
