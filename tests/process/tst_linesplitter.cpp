/*
 * Feeds text in chunks to a LineSplitter and compares the collected lines with the expected ones.
 * Each data row is one run with a new splitter: the chunks go through feed() in order, then
 * finish() hands over what no line end has closed yet. The rows fix what counts as one line end
 * when LF and CR meet, within a chunk or across two.
 */
#include "core/process/linesplitter.h"

#include <QTest>

using namespace velmo;

class TestLineSplitter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void split_data()
    {
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("LF") << QStringList{QStringLiteral("a\nb\n")}
                            << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        // A bare CR closes the line before it, so the leading one yields an empty line and 100%|
        // comes out only through finish().
        QTest::newRow("CR only rewrites")
            << QStringList{QStringLiteral("\r 10%|\r 50%|\r100%|")}
            << QStringList{QString(), QStringLiteral(" 10%|"), QStringLiteral(" 50%|"), QStringLiteral("100%|")};
        QTest::newRow("CRLF is one end") << QStringList{QStringLiteral("a\r\nb\r\n")}
                                         << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        // The splitter has to remember the CR of the first chunk; otherwise the LF opening the
        // second would add an empty line.
        QTest::newRow("CRLF split across reads") << QStringList{QStringLiteral("a\r"), QStringLiteral("\nb\n")}
                                                 << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("LF then CR gives an empty line")
            << QStringList{QStringLiteral("100%|\n\r  0%|\n")}
            << QStringList{QStringLiteral("100%|"), QString(), QStringLiteral("  0%|")};
        QTest::newRow("line split across reads") << QStringList{QStringLiteral("bag of "), QStringLiteral("4 models\n")}
                                                 << QStringList{QStringLiteral("bag of 4 models")};
        QTest::newRow("unterminated last line")
            << QStringList{QStringLiteral("a\nlast")} << QStringList{QStringLiteral("a"), QStringLiteral("last")};
    }
    void split()
    {
        QFETCH(QStringList, chunks);
        QFETCH(QStringList, lines);
        LineSplitter splitter;
        QStringList seen;
        for (const QString& chunk : chunks)
            seen += splitter.feed(chunk);
        seen += splitter.finish();
        QCOMPARE(seen, lines);
    }
};

QTEST_APPLESS_MAIN(TestLineSplitter)
#include "tst_linesplitter.moc"
