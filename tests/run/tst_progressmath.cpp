#include "core/run/progressmath.h"

#include <QTest>

using namespace velmo;

class TestProgressMath : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formatEta_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("fraction") << 0.4 << QStringLiteral("0s");
        QTest::newRow("just under a minute") << 59.9 << QStringLiteral("59s");
        QTest::newRow("59.99") << 59.99 << QStringLiteral("59s");
        QTest::newRow("negative fraction") << -5.7 << QStringLiteral("-5s");
        QTest::newRow("large negative stays seconds") << -100.0 << QStringLiteral("-100s");
        QTest::newRow("a minute") << 60.0 << QStringLiteral("1m 00s");
        QTest::newRow("padded seconds") << 65.0 << QStringLiteral("1m 05s");
        QTest::newRow("just under an hour") << 3599.9 << QStringLiteral("59m 59s");
        QTest::newRow("3599.99") << 3599.99 << QStringLiteral("59m 59s");
        QTest::newRow("an hour") << 3600.0 << QStringLiteral("1h 00m");
        QTest::newRow("seconds dropped") << 3661.0 << QStringLiteral("1h 01m");
        QTest::newRow("hours unbounded") << 90000.0 << QStringLiteral("25h 00m");
    }
    void formatEta()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(_format_eta(seconds), text);
    }

    void figures_data()
    {
        QTest::addColumn<QList<int>>("report"); // file_idx, total_files, pass_idx, total_passes, pass_pct
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<double>("bar");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QString>("eta"); // empty: no time remaining is shown

        QTest::newRow("worked example") << QList<int>{2, 4, 1, 4, 50} << 110.0 << 0.34375 << QStringLiteral("37%")
                                        << QStringLiteral("34%") << QStringLiteral("34%  -  3m 30s remaining");
        QTest::newRow("first report") << QList<int>{1, 1, 0, 8, 0} << 0.0 << 0.0 << QStringLiteral("0%")
                                      << QStringLiteral("0%") << QString();
        QTest::newRow("finalising last of three")
            << QList<int>{3, 3, 0, 1, 99} << 1000.0 << 0.99666666666666666 << QStringLiteral("99%")
            << QStringLiteral("99%") << QStringLiteral("99%  -  3s remaining");
        QTest::newRow("first of two complete") << QList<int>{1, 2, 0, 1, 100} << 300.0 << 0.5 << QStringLiteral("100%")
                                               << QStringLiteral("50%") << QStringLiteral("50%  -  5m 00s remaining");
        QTest::newRow("second of two complete") << QList<int>{2, 2, 0, 1, 100} << 600.0 << 1.0 << QStringLiteral("100%")
                                                << QStringLiteral("100%") << QStringLiteral("100%  -  0s remaining");
        // 29 / 100 * 100 is just below 29 in double precision, and the display truncates.
        QTest::newRow("29 shows 28") << QList<int>{1, 1, 0, 1, 29} << 10.0 << 0.29 << QStringLiteral("28%")
                                     << QStringLiteral("28%") << QStringLiteral("28%  -  24s remaining");
        QTest::newRow("57 shows 56") << QList<int>{1, 1, 0, 1, 57} << 10.0 << 0.57 << QStringLiteral("56%")
                                     << QStringLiteral("56%") << QStringLiteral("56%  -  7s remaining");
        QTest::newRow("58 shows 57") << QList<int>{1, 1, 0, 1, 58} << 10.0 << 0.58 << QStringLiteral("57%")
                                     << QStringLiteral("57%") << QStringLiteral("57%  -  7s remaining");
        QTest::newRow("overrun on the last file")
            << QList<int>{1, 1, 2, 2, 50} << 500.0 << 1.25 << QStringLiteral("125%") << QStringLiteral("125%")
            << QStringLiteral("125%  -  -100s remaining");
        QTest::newRow("overrun on an earlier file")
            << QList<int>{1, 2, 4, 2, 0} << 100.0 << 1.0 << QStringLiteral("200%") << QStringLiteral("100%")
            << QStringLiteral("100%  -  0s remaining");
    }
    void figures()
    {
        QFETCH(QList<int>, report);
        QFETCH(double, elapsed);
        QFETCH(double, bar);
        QFETCH(QString, row);
        QFETCH(QString, progress);
        QFETCH(QString, eta);
        const ProgressFigures f = progressFigures(report[0], report[1], report[2], report[3], report[4], elapsed);
        QCOMPARE(f.bar, bar);
        QCOMPARE(f.rowText, row);
        QCOMPARE(f.progressText, progress);
        QCOMPARE(f.etaText.value_or(QString()), eta);
        QCOMPARE(f.etaText.has_value(), !eta.isEmpty());
    }

    void parse_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("progress"); // -1: nothing
        QTest::addColumn<int>("bag");      // -1: nothing
        QTest::newRow("bar") << QStringLiteral(" 42%|████      | 5/12 [00:01<00:02]") << 42 << -1;
        QTest::newRow("percent without bar") << QStringLiteral("42% done") << -1 << -1;
        QTest::newRow("first bar wins") << QStringLiteral("7%| then 9%|") << 7 << -1;
        QTest::newRow("whole digit run") << QStringLiteral("x100%|") << 100 << -1;
        QTest::newRow("bag line")
            << QStringLiteral("Selected model is a bag of 4 models. You will see that many progress bars per track.")
            << -1 << 4;
        QTest::newRow("bag case matters") << QStringLiteral("Bag of 4 Models") << -1 << -1;
        QTest::newRow("bag spacing matters") << QStringLiteral("bag of  4 models") << -1 << -1;
        QTest::newRow("both") << QStringLiteral("bag of 2 models 10%|") << 10 << 2;
        QTest::newRow("too long for a number") << QStringLiteral("99999999999999999999%|") << -1 << -1;
        QTest::newRow("empty") << QString() << -1 << -1;
    }
    void parse()
    {
        QFETCH(QString, line);
        QFETCH(int, progress);
        QFETCH(int, bag);
        QCOMPARE(_parse_progress(line).value_or(-1), progress);
        QCOMPARE(_parse_bag_size(line).value_or(-1), bag);
    }

    void passes_data()
    {
        QTest::addColumn<int>("shifts");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QList<int>>("passIndices"); // one per report
        QTest::addColumn<int>("totalPasses");        // at the last report

        const auto bars = [](std::initializer_list<int> pcts) {
            QStringList lines;
            for (int p : pcts)
                lines << QStringLiteral("%1%|").arg(p);
            return lines;
        };
        QTest::newRow("bag of 4, two shifts")
            << 2 << (QStringList{QStringLiteral("bag of 4 models")} + bars({0, 50, 100, 0, 100, 3}))
            << QList<int>{0, 0, 0, 1, 1, 2} << 8;
        QTest::newRow("drop from below 90 stays") << 2 << bars({80, 10}) << QList<int>{0, 0} << 2;
        QTest::newRow("equal never begins a pass") << 2 << bars({95, 95}) << QList<int>{0, 0} << 2;
        QTest::newRow("drop from exactly 90") << 1 << bars({90, 89}) << QList<int>{0, 1} << 1;
        QTest::newRow("late bag line") << 5
                                       << (bars({10}) + QStringList{QStringLiteral("bag of 4 models")} + bars({20}))
                                       << QList<int>{0, 0} << 20;
        QTest::newRow("pass index not capped") << 1 << bars({100, 0, 100, 0}) << QList<int>{0, 1, 1, 2} << 1;
        // A bag of no models would divide every percentage by zero.
        QTest::newRow("bag of 0 ignored")
            << 2 << (QStringList{QStringLiteral("bag of 0 models")} + bars({50})) << QList<int>{0} << 2;
    }
    void passes()
    {
        QFETCH(int, shifts);
        QFETCH(QStringList, lines);
        QFETCH(QList<int>, passIndices);
        QFETCH(int, totalPasses);
        PassCounter counter(shifts);
        QList<int> seen;
        int total = -1;
        for (const QString& line : lines) {
            if (const auto r = counter.feed(line)) {
                seen << r->pass_idx;
                total = r->total_passes;
            }
        }
        QCOMPARE(seen, passIndices);
        QCOMPARE(total, totalPasses);
    }
};

QTEST_APPLESS_MAIN(TestProgressMath)
#include "tst_progressmath.moc"
