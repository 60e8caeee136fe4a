// The file operations' failures as the batch reports them: the kind of the
// error and the operating system's words with the path, or both paths of a
// rename, as Python words an OSError.

#include "core/common/failure.h"
#include "core/output/fileops.h"
#include "support/testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace velmo;

class TestFileOps : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void failuresNameTheirPaths_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // %1: the first path, %2: the second
        QTest::addRow("remove a missing file")
            << QStringLiteral("remove missing") << QStringLiteral("FileNotFoundError")
            << QStringLiteral("[Errno 2] No such file or directory: '%1'");
        QTest::addRow("remove a folder") << QStringLiteral("remove folder") << QStringLiteral("IsADirectoryError")
                                         << QStringLiteral("[Errno 21] Is a directory: '%1'");
        QTest::addRow("make a folder inside a file")
            << QStringLiteral("make under file") << QStringLiteral("NotADirectoryError")
            << QStringLiteral("[Errno 20] Not a directory: '%1'");
        QTest::addRow("rename a missing file")
            << QStringLiteral("rename missing") << QStringLiteral("FileNotFoundError")
            << QStringLiteral("[Errno 2] No such file or directory: '%1' -> '%2'");
        QTest::addRow("move a missing file") << QStringLiteral("move missing") << QStringLiteral("FileNotFoundError")
                                             << QStringLiteral("[Errno 2] No such file or directory: '%1' -> '%2'");
    }

    void failuresNameTheirPaths()
    {
        QFETCH(QString, operation);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A name beyond ASCII: the message must carry the path as it was given.
        const QString folder = dir.filePath(QStringLiteral("Caf\u00e9"));
        QVERIFY(QDir().mkpath(folder));
        const QString file = QDir(folder).filePath(QStringLiteral("song.wav"));
        QVERIFY(test::writeFile(file, QByteArrayLiteral("RIFF")));
        const QString missing = QDir(folder).filePath(QStringLiteral("gone.wav"));
        const QString target = QDir(folder).filePath(QStringLiteral("renamed.wav"));

        QString first;
        QString second;
        std::function<void()> run;
        if (operation == u"remove missing") {
            first = missing;
            run = [&] { removeFile(toFsPath(missing)); };
        } else if (operation == u"remove folder") {
            first = folder;
            run = [&] { removeFile(toFsPath(folder)); };
        } else if (operation == u"make under file") {
            first = QDir(file).filePath(QStringLiteral("sub"));
            run = [&] { makeDirs(toFsPath(first)); };
        } else if (operation == u"rename missing") {
            first = missing;
            second = target;
            run = [&] { renamePath(toFsPath(missing), toFsPath(target)); };
        } else {
            first = missing;
            second = target;
            run = [&] { moveEntry(toFsPath(missing), toFsPath(target)); };
        }

        try {
            run();
            QFAIL("the operation succeeded");
        } catch (const Failure& failure) {
            QCOMPARE(failure.kind(), kind);
            QCOMPARE(failure.message(), second.isEmpty() ? message.arg(first) : message.arg(first, second));
        }
    }
};

QTEST_GUILESS_MAIN(TestFileOps)
#include "tst_fileops.moc"
