// The files this build picks for Linux in place of their Windows siblings: the
// path syntax, program file names, the settings file's line endings and the
// standard library's paths, each through the shared code that relies on it. A
// Windows file built by mistake fails here.

#include "core/common/pathsyntax.h"
#include "core/output/fileops.h"
#include "core/presentation/hints.h"
#include "core/process/programfile.h"
#include "core/settings/inifile.h"
#include "support/testsupport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace velmo;

class TestPlatformFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Only '/' separates; a '\' is part of a name, as Linux allows.
    void lastPathPart_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("last");
        QTest::addRow("absolute") << QStringLiteral("/music/song.wav") << QStringLiteral("song.wav");
        QTest::addRow("bare name") << QStringLiteral("song.wav") << QStringLiteral("song.wav");
        QTest::addRow("ends in a separator") << QStringLiteral("/music/") << QString();
        QTest::addRow("backslashes") << QStringLiteral("C:\\music\\song.wav") << QStringLiteral("C:\\music\\song.wav");
        QTest::addRow("both") << QStringLiteral("/a\\b/c\\d.wav") << QStringLiteral("c\\d.wav");
    }

    void lastPathPart()
    {
        QFETCH(QString, path);
        QFETCH(QString, last);
        QCOMPARE(velmo::lastPathPart(path), last);
    }

    // One '/' between two parts, none after a part that ends in one; neither a
    // '\' nor a drive letter ends a part here.
    void joinPathParts_data()
    {
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("joined");
        QTest::addRow("folder") << QStringLiteral("/music") << QStringLiteral("/music/velmo");
        QTest::addRow("ends in a slash") << QStringLiteral("/music/") << QStringLiteral("/music/velmo");
        QTest::addRow("root") << QStringLiteral("/") << QStringLiteral("/velmo");
        QTest::addRow("ends in a backslash") << QStringLiteral("music\\") << QStringLiteral("music\\/velmo");
        QTest::addRow("drive letter") << QStringLiteral("C:") << QStringLiteral("C:/velmo");
        QTest::addRow("nothing") << QString() << QStringLiteral("velmo");
    }

    void joinPathParts()
    {
        QFETCH(QString, head);
        QFETCH(QString, joined);
        QCOMPARE(velmo::joinPathParts(head, QStringLiteral("velmo")), joined);
    }

    void programFilesAreNamedAsThePrograms()
    {
        QCOMPARE(programFileName(QStringLiteral("ffmpeg")), QStringLiteral("ffmpeg"));
        QCOMPARE(programFileName(QStringLiteral("ffprobe")), QStringLiteral("ffprobe"));
    }

    void settingsFileLinesEndInALineFeed()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        const IniDocument document = IniDocument::parse(u"[settings]\nstems = vocals\n\n[other]\nx = 1\n");
        QVERIFY(writeIniFile(path, document));
        const QByteArray written = test::readFile(path);
        QVERIFY(!written.contains('\r'));
        QCOMPARE(written, document.toText(u"\n").toUtf8());
    }

    // A path reaches the standard library as the bytes of Qt's file-name encoding
    // (UTF-8 here) and comes back unchanged.
    void pathsAreBytes()
    {
        const QString name = QStringLiteral("/tmp/Caf\u00e9 \u6b4c/song.wav");
        const std::filesystem::path path = toFsPath(name);
        QCOMPARE(QByteArray::fromStdString(path.native()), name.toUtf8());
        QCOMPARE(fromFsPath(path), name);
    }
};

QTEST_GUILESS_MAIN(TestPlatformFiles)
#include "tst_platformfiles.moc"
