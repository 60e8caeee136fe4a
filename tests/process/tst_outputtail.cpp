/*
 * Feeds chunks of process output to an OutputTail and checks the text it keeps: at most the last
 * 20 lines, within MAX_CHARS characters, joined by LF with none at the end. A line rewritten after
 * a CR counts in its last state only. The table covers the line rules; two separate tests cover
 * the character bound.
 */
#include "core/process/outputtail.h"

#include <QTest>

using namespace velmo;

namespace {

// Both ends are included, so numbered(31, 50) gives 20 lines.
QStringList numbered(int from, int to)
{
    QStringList lines;
    for (int i = from; i <= to; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines;
}

} // namespace

class TestOutputTail : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tail_data()
    {
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<QString>("tail");
        QTest::newRow("nothing") << QStringList{} << QString();
        QTest::newRow("lines") << QStringList{QStringLiteral("a\nb\n")} << QStringLiteral("a\nb");
        QTest::newRow("unterminated last line") << QStringList{QStringLiteral("a\nb")} << QStringLiteral("a\nb");
        QTest::newRow("progress rewrites keep their last state")
            << QStringList{QStringLiteral("\r  0%|   | 0/4\r 50%|#  | 2/4\r100%|###| 4/4\nCould not load\n")}
            << QStringLiteral("100%|###| 4/4\nCould not load");
        // The last state has no line end yet and still belongs to the tail. Its leading space
        // stays; only trailing space is dropped.
        QTest::newRow("bar cut off by the end")
            << QStringList{QStringLiteral("start\n\r  0%|\r 25%|")} << QStringLiteral("start\n 25%|");
        QTest::newRow("CR LF ends a line") << QStringList{QStringLiteral("a\r\nb\r\n")} << QStringLiteral("a\nb");
        QTest::newRow("CR LF split across chunks")
            << QStringList{QStringLiteral("a\r"), QStringLiteral("\nb\n")} << QStringLiteral("a\nb");
        QTest::newRow("rewrite split across chunks")
            << QStringList{QStringLiteral(" 10%|\r"), QStringLiteral(" 20%|\n")} << QStringLiteral(" 20%|");
        QTest::newRow("line split across chunks")
            << QStringList{QStringLiteral("Could not "), QStringLiteral("load\n")} << QStringLiteral("Could not load");
        QTest::newRow("blank lines and trailing space dropped")
            << QStringList{QStringLiteral("a  \n\n \t\nb\r\n\r\n")} << QStringLiteral("a\nb");
        QTest::newRow("last 20 lines") << QStringList{numbered(1, 50).join(u'\n') + u'\n'}
                                       << numbered(31, 50).join(u'\n');
        QStringList oneByOne;
        for (const QString& line : numbered(1, 25))
            oneByOne << line + u'\n';
        QTest::newRow("last 20 lines, one at a time") << oneByOne << numbered(6, 25).join(u'\n');
    }
    void tail()
    {
        QFETCH(QStringList, chunks);
        QFETCH(QString, tail);
        OutputTail output;
        for (const QString& chunk : chunks)
            output.feed(chunk);
        QCOMPARE(output.text(), tail);
    }

    // Long lines: whole lines within the character bound, or the end of one line longer than it.
    void boundedInCharacters()
    {
        OutputTail output;
        const QString long1 = QString(3000, u'a');
        const QString long2 = QString(3000, u'b');
        // All three lines would make 3000 + 1 + 3000 + 1 + 3 = 6005 characters, over the bound;
        // without the first it is 3004, which fits.
        output.feed(long1 + u'\n' + long2 + QStringLiteral("\nend\n"));
        QCOMPARE(output.text(), long2 + QStringLiteral("\nend"));

        OutputTail endless;
        // A million characters with no line end: the text is cut to exactly MAX_CHARS, and as i
        // ends at 999, its last 1000 characters are the digit 9.
        for (int i = 0; i < 1000; ++i)
            endless.feed(QString(1000, QChar(u'0' + i % 10)));
        const QString text = endless.text();
        QCOMPARE(text.size(), OutputTail::MAX_CHARS);
        QVERIFY(text.endsWith(QString(1000, u'9')));
    }

    // A cut never leaves half of a character that needs two UTF-16 units.
    void cutKeepsWholeCharacters()
    {
        OutputTail output;
        const QString note = QStringLiteral("🎵");
        output.feed(note.repeated(5000));
        const QString text = output.text();
        QVERIFY(!text.front().isLowSurrogate());
        QVERIFY(text.size() <= OutputTail::MAX_CHARS);
        // Each note takes two units, so size / 2 notes rebuild the text; an odd size would come
        // out one unit short and fail. The size may lie below the bound where a cut would split a
        // pair.
        QCOMPARE(text, note.repeated(text.size() / 2));
    }
};

QTEST_APPLESS_MAIN(TestOutputTail)
#include "tst_outputtail.moc"
