// The program's arguments as files to add: "velmo FILE..." and "Open with".
#include "core/startup/commandlinefiles.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace velmo;

class TestCommandLine : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString at(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(at(QStringLiteral("sub"))));
        QVERIFY(test::writeFile(at(QStringLiteral("song.wav")), "x"));
        QVERIFY(test::writeFile(at(QStringLiteral("sub/ünï cöde.mp3")), "x"));
        QVERIFY(QDir().mkpath(at(QStringLiteral("folder.wav"))));
        QVERIFY(QFile::link(at(QStringLiteral("song.wav")), at(QStringLiteral("link.wav"))));
        QVERIFY(QFile::link(at(QStringLiteral("gone.wav")), at(QStringLiteral("dangling.wav"))));
    }

    void eachArgument_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("file"); // empty: left out
        QTest::newRow("absolute") << at(QStringLiteral("song.wav")) << at(QStringLiteral("song.wav"));
        QTest::newRow("relative") << QStringLiteral("song.wav") << at(QStringLiteral("song.wav"));
        QTest::newRow("dots cleaned") << QStringLiteral("./sub/../song.wav") << at(QStringLiteral("song.wav"));
        QTest::newRow("spaces and accents")
            << QStringLiteral("sub/ünï cöde.mp3") << at(QStringLiteral("sub/ünï cöde.mp3"));
        QTest::newRow("link kept as named") << QStringLiteral("link.wav") << at(QStringLiteral("link.wav"));
        QTest::newRow("missing") << QStringLiteral("nothing.wav") << QString();
        QTest::newRow("dangling link") << QStringLiteral("dangling.wav") << QString();
        QTest::newRow("folder") << QStringLiteral("folder.wav") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void eachArgument()
    {
        QFETCH(QString, argument);
        QFETCH(QString, file);
        QCOMPARE(existingFileArguments({argument}, m_dir.path()), file.isEmpty() ? QStringList{} : QStringList{file});
    }

    void orderIsKept()
    {
        QCOMPARE(existingFileArguments(
                     {QStringLiteral("sub/ünï cöde.mp3"), QStringLiteral("gone"), at(QStringLiteral("song.wav"))},
                     m_dir.path()),
                 (QStringList{at(QStringLiteral("sub/ünï cöde.mp3")), at(QStringLiteral("song.wav"))}));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
