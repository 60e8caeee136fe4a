#include "core/run/devicechoice.h"
#include "core/run/engineargs.h"

#include <QTest>

#include <stdexcept>

using namespace velmo;

class TestEngineArgs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void arguments_data()
    {
        QTest::addColumn<QStringList>("stems");
        QTest::addColumn<int>("shifts");
        QTest::addColumn<QString>("outputDir");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("expected");
        const QString src = QStringLiteral("/music/in/My Song.wav");
        const QStringList head{QStringLiteral("-n"),        QStringLiteral("htdemucs_ft"),
                               QStringLiteral("--float32"), QStringLiteral("--clip-mode"),
                               QStringLiteral("clamp"),     QStringLiteral("--shifts")};
        QTest::newRow("two stems, High, no output folder")
            << QStringList{QStringLiteral("vocals"), QStringLiteral("bass")} << 5 << QString() << QString()
            << head + QStringList{QStringLiteral("5"), QStringLiteral("-o"), QStringLiteral("/music/in"), src};
        QTest::newRow("one stem adds --two-stems")
            << QStringList{QStringLiteral("drums")} << 2 << QStringLiteral("/out") << QString()
            << head + QStringList{QStringLiteral("2"),  QStringLiteral("--two-stems"), QStringLiteral("drums"),
                                  QStringLiteral("-o"), QStringLiteral("/out"),        src};
        QTest::newRow("device before --two-stems and -o")
            << QStringList{QStringLiteral("other")} << 10 << QString() << QStringLiteral("mps")
            << head + QStringList{QStringLiteral("10"),        QStringLiteral("--device"),
                                  QStringLiteral("mps"),       QStringLiteral("--two-stems"),
                                  QStringLiteral("other"),     QStringLiteral("-o"),
                                  QStringLiteral("/music/in"), src};
    }
    void arguments()
    {
        QFETCH(QStringList, stems);
        QFETCH(int, shifts);
        QFETCH(QString, outputDir);
        QFETCH(QString, device);
        QFETCH(QStringList, expected);
        EngineJob job;
        job.filepath = QStringLiteral("/music/in/My Song.wav");
        job.shifts = shifts;
        job.output_dir = outputDir;
        job.selected_stems = stems;
        job.use_two_stems = stems.size() == 1;
        QCOMPARE(engineArguments(job, device.isEmpty() ? std::nullopt : std::optional<QString>(device)), expected);
    }

    void device_data()
    {
        QTest::addColumn<bool>("macOS");
        QTest::addColumn<int>("query"); // 0 unavailable, 1 available, 2 throws, 3 no LibTorch
        QTest::addColumn<QString>("device");
        QTest::newRow("mac with Metal") << true << 1 << QStringLiteral("mps");
        QTest::newRow("mac without Metal") << true << 0 << QString();
        QTest::newRow("query raises") << true << 2 << QString();
        QTest::newRow("LibTorch missing") << true << 3 << QString();
        QTest::newRow("not a mac") << false << 1 << QString();
    }
    void device()
    {
        QFETCH(bool, macOS);
        QFETCH(int, query);
        QFETCH(QString, device);
        MpsQuery mps;
        if (query != 3)
            mps = [query] {
                if (query == 2)
                    throw std::runtime_error("no MPS backend");
                return query == 1;
            };
        QCOMPARE(chooseDemucsDevice(macOS, mps).value_or(QString()), device);
    }

    void thisSystemChoosesNoDevice()
    {
#ifndef __APPLE__
        QVERIFY(!_best_demucs_device().has_value());
#endif
    }
};

QTEST_APPLESS_MAIN(TestEngineArgs)
#include "tst_engineargs.moc"
