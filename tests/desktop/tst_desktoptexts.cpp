// What the desktop is told of a batch: the end notice's words and the reason
// given for keeping the machine awake; and which of the URIs a second start
// hands over are taken as local paths.

#include "desktop/applicationservice.h"
#include "desktop/desktoptexts.h"

#include <QTest>

using namespace velmo;

namespace {

QStringList strings(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list << QString::fromUtf8(text);
    return list;
}

} // namespace

class TestDesktopTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void notice_data();
    void notice();
    void reason_data();
    void reason();
    void localPaths_data();
    void localPaths();
};

void TestDesktopTexts::notice_data()
{
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("failed");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::newRow("one done") << 1 << 0 << false << "1 file done"
                              << "";
    QTest::newRow("three done") << 3 << 0 << false << "3 files done"
                                << "";
    QTest::newRow("partly failed") << 2 << 1 << false << "2 done, 1 failed"
                                   << "";
    QTest::newRow("all failed") << 0 << 2 << false << "0 done, 2 failed"
                                << "";
    QTest::newRow("cancelled at once") << 0 << 0 << true << "Cancelled"
                                       << "";
    QTest::newRow("cancelled after some") << 2 << 0 << true << "Cancelled"
                                          << "2 files done before the cancel";
    QTest::newRow("cancelled after a failure") << 1 << 1 << true << "Cancelled"
                                               << "1 done, 1 failed before the cancel";
}

void TestDesktopTexts::notice()
{
    QFETCH(int, done);
    QFETCH(int, failed);
    QFETCH(bool, cancelled);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    const NoticeText text = noticeText({done, failed, cancelled, QStringLiteral("/out/velmo/song")});
    QCOMPARE(text.summary, summary);
    QCOMPARE(text.body, body);
}

void TestDesktopTexts::reason_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("reason");
    QTest::newRow("one") << strings({"/music/My Song.flac"}) << "Separating My Song.flac into stems";
    QTest::newRow("two") << strings({"/music/a.wav", "/x/b.mp3"}) << "Separating a.wav and 1 more song into stems";
    QTest::newRow("four") << strings({"/m/a.wav", "/m/b.wav", "/m/c.wav", "/m/d.wav"})
                          << "Separating a.wav and 3 more songs into stems";
    QTest::newRow("none named") << strings({}) << "Separating songs into stems";
}

void TestDesktopTexts::reason()
{
    QFETCH(QStringList, files);
    QFETCH(QString, reason);
    QCOMPARE(inhibitReason(files), reason);
}

void TestDesktopTexts::localPaths_data()
{
    QTest::addColumn<QStringList>("uris");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("file URIs") << strings({"file:///music/a.wav", "file:///music/My%20Song.flac"})
                               << strings({"/music/a.wav", "/music/My Song.flac"});
    QTest::newRow("localhost") << strings({"file://localhost/music/a.wav"}) << strings({"/music/a.wav"});
    QTest::newRow("remote and web dropped") << strings({"https://example.com/a.wav", "file://otherhost/music/a.wav",
                                                        "sftp://h/a.wav", "file:///music/b.wav"})
                                            << strings({"/music/b.wav"});
    QTest::newRow("bare paths and junk dropped") << strings({"/music/a.wav", "", "file:"}) << strings({});
}

void TestDesktopTexts::localPaths()
{
    QFETCH(QStringList, uris);
    QFETCH(QStringList, paths);
    QCOMPARE(ApplicationService::localPaths(uris), paths);
}

QTEST_GUILESS_MAIN(TestDesktopTexts)
#include "tst_desktoptexts.moc"
