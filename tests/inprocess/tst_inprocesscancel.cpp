// Cancel while the in-process engine is in a pass. The test runs on full-size
// random-weight checkpoints, whose chunks take long enough that the engine is
// still in its pass when Cancel is pressed (the engine reports an advance at
// most every 0.1 s).
#include "embeddedtest.h"
#include "packagedapp.h"
#include "support/testsupport.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace velmo;

class TestInProcessCancel : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void cancelDuringAPass()
    {
        test::PackagedApp packaged(m_dir.path());
        DemucsApp& app = packaged.app();
        const QString song = m_dir.filePath(QStringLiteral("long.wav"));
        QVERIFY(test::writeToneWav(song, 20.0));
        const QString next = m_dir.filePath(QStringLiteral("next.wav"));
        QVERIFY(test::writeToneWav(next, 2.0));
        app._on_drop({song, next});
        app._start();

        // The engine's first percentage: it is in its first pass now.
        QTRY_VERIFY_WITH_TIMEOUT(packaged.marksOf(0).size() >= 2, 600000);
        QTest::mouseClick(app.widgets().btn_cancel, Qt::LeftButton);
        QVERIFY(packaged.waitForIdle(120000));

        QCOMPARE(packaged.rowText(0), QStringLiteral("-"));
        QVERIFY(packaged.rowText(1).isEmpty());
        QVERIFY2(app.widgets().progress_frame_label->text().startsWith(QStringLiteral("Cancelled  ")),
                 qPrintable(app.widgets().progress_frame_label->text()));
        // Abandoned at its next advance: not at the end of its passes.
        const QStringList marks = packaged.marksOf(0);
        QVERIFY2(marks.size() <= 4 && !marks.contains(QStringLiteral("99%")), qPrintable(marks.join(u',')));
        QVERIFY(test::engineCounterTypeIsOwn());
        QVERIFY(!QFile::exists(packaged.errorLog()));
        QVERIFY(!QFileInfo::exists(packaged.outDir() + QStringLiteral("/velmo/long")));
    }
};

QTEST_MAIN(TestInProcessCancel)
#include "tst_inprocesscancel.moc"
