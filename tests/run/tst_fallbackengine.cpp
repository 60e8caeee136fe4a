#include "core/run/fallbackengine.h"

#include <QTest>

#include <stop_token>

using namespace velmo;

namespace {

// Records its calls in a shared log, a call whose stop was requested as
// "cancelled"; separate() does what the test says for each file.
class ScriptedEngine final : public Engine {
public:
    ScriptedEngine(QString name, QStringList& log, std::function<void(const QString&)> onFile = {})
        : m_name(std::move(name)), m_log(log), m_onFile(std::move(onFile))
    {
    }
    void beginBatch() override { m_log << m_name + QStringLiteral(" begin"); }
    void separate(const EngineJob& job, const EngineReports&) override
    {
        m_log << m_name + u' ' + job.filepath + (job.stop.stop_requested() ? QStringLiteral(" cancelled") : QString());
        if (m_onFile)
            m_onFile(job.filepath);
    }
    void endBatch() override { m_log << m_name + QStringLiteral(" end"); }

private:
    QString m_name;
    QStringList& m_log;
    std::function<void(const QString&)> m_onFile;
};

EngineJob job(const QString& file)
{
    EngineJob j;
    j.filepath = file;
    return j;
}

} // namespace

class TestFallbackEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The primary runs until it cannot; then the file, from its start, and the rest
    // of the batch go to the fallback, made once; the next batch asks the primary again.
    void fallsBackForTheRestOfTheBatch()
    {
        QStringList log;
        QStringList fellBack;
        bool primaryWorks = false;
        int made = 0;
        FallbackEngine engine(
            std::make_unique<ScriptedEngine>(QStringLiteral("native"), log,
                                             [&](const QString&) {
                                                 if (!primaryWorks)
                                                     throw EngineUnavailable(QStringLiteral("EngineError"),
                                                                             QStringLiteral("no network"));
                                             }),
            [&] {
                ++made;
                return std::make_unique<ScriptedEngine>(QStringLiteral("python"), log);
            },
            [&](const QString& file, const Failure& why) { fellBack << file + u':' + why.message(); });

        engine.beginBatch();
        engine.separate(job(QStringLiteral("a")), {});
        QVERIFY(engine.fellBackThisBatch());
        engine.separate(job(QStringLiteral("b")), {});
        engine.endBatch();
        QCOMPARE(log,
                 (QStringList{QStringLiteral("native begin"), QStringLiteral("native a"),
                              QStringLiteral("python begin"), QStringLiteral("python a"), QStringLiteral("python b"),
                              QStringLiteral("python end"), QStringLiteral("native end")}));
        QCOMPARE(fellBack, QStringList{QStringLiteral("a:no network")});

        log.clear();
        primaryWorks = true;
        engine.beginBatch();
        engine.separate(job(QStringLiteral("c")), {});
        QVERIFY(!engine.fellBackThisBatch());
        engine.endBatch();
        QCOMPARE(log, (QStringList{QStringLiteral("native begin"), QStringLiteral("native c"),
                                   QStringLiteral("native end")}));
        QCOMPARE(made, 1);
    }

    // Any other failure is the file's own: it is reported, and no other engine tries.
    void otherFailuresAreTheFilesOwn()
    {
        QStringList log;
        FallbackEngine engine(std::make_unique<ScriptedEngine>(QStringLiteral("native"), log,
                                                               [](const QString&) {
                                                                   throw Failure(QStringLiteral("AudioError"),
                                                                                 QStringLiteral("not audio"));
                                                               }),
                              [&] { return std::make_unique<ScriptedEngine>(QStringLiteral("python"), log); });
        engine.beginBatch();
        QVERIFY_THROWS_EXCEPTION(Failure, engine.separate(job(QStringLiteral("a")), {}));
        QVERIFY(!engine.fellBackThisBatch());
        QVERIFY(log.filter(QStringLiteral("python")).isEmpty());
    }

    // A Cancel that came before the fallback began its batch still reaches it.
    void cancelReachesALateFallback()
    {
        QStringList log;
        std::stop_source cancel;
        FallbackEngine engine(std::make_unique<ScriptedEngine>(QStringLiteral("native"), log,
                                                               [&](const QString&) {
                                                                   cancel.request_stop();
                                                                   throw EngineUnavailable(
                                                                       QStringLiteral("EngineError"),
                                                                       QStringLiteral("no network"));
                                                               }),
                              [&] { return std::make_unique<ScriptedEngine>(QStringLiteral("python"), log); });
        engine.beginBatch();
        EngineJob a = job(QStringLiteral("a"));
        a.stop = cancel.get_token();
        engine.separate(a, {});
        QCOMPARE(log, (QStringList{QStringLiteral("native begin"), QStringLiteral("native a"),
                                   QStringLiteral("python begin"), QStringLiteral("python a cancelled")}));
    }
};

QTEST_GUILESS_MAIN(TestFallbackEngine)
#include "tst_fallbackengine.moc"
