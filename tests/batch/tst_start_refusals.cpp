// Start refuses silently while a batch runs, with an empty list and with no
// stem selected; Cancel ends a running batch. The engine is the scripted
// stand-in, so no real separation is needed.
#include "core/run/childengine.h"
#include "support/offlineapp.h"
#include "support/testsupport.h"
#include "window/demucsapp.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>

using namespace velmo;

class TestStartRefusals : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<QWidget> m_root;
    std::unique_ptr<DemucsApp> m_app;

    void makeApp(const QByteArray& engineScript)
    {
        m_app.reset();
        m_root = std::make_unique<QWidget>();
        const QString script = m_dir.filePath(QStringLiteral("engine.txt"));
        test::writeFile(script, engineScript);
        AppSeams seams = test::offlineSeams(m_dir.path());
        seams.engineFactory = childEngineFactory({QStringLiteral(VELMO_STANDIN_ENGINE), script});
        m_app = std::make_unique<DemucsApp>(m_root.get(), seams);
    }

    // Start decides before it returns: a batch it had begun would already show in the
    // run state and in the buttons, so there is nothing to wait for.
    void expectIdleAndUntouched()
    {
        QVERIFY(!m_app->run_state().running);
        QVERIFY(m_app->widgets().btn_start->isEnabled());
        QVERIFY(!m_app->widgets().btn_cancel->isEnabled());
        QVERIFY(m_app->widgets().progress_frame_label->text().isEmpty());
    }

private Q_SLOTS:
    void cleanup()
    {
        m_app.reset();
        m_root.reset();
    }

    void emptyListIsRefused()
    {
        makeApp("layout\n");
        QTest::mouseClick(m_app->widgets().btn_start, Qt::LeftButton);
        expectIdleAndUntouched();
    }

    void noStemIsRefused()
    {
        makeApp("layout\n");
        m_app->_on_drop({m_dir.filePath(QStringLiteral("a.wav"))});
        for (const QString& stem : STEMS)
            m_app->stem_var(stem) = false;
        QTest::mouseClick(m_app->widgets().btn_start, Qt::LeftButton);
        expectIdleAndUntouched();
        QVERIFY(m_app->widgets().file_tree->topLevelItem(0)->text(1).isEmpty());
    }

    void startDuringABatchIsRefused()
    {
        makeApp("err \\r 10%|\\r\nsleep 60000\n");
        m_app->_on_drop({m_dir.filePath(QStringLiteral("a.wav"))});
        QTest::mouseClick(m_app->widgets().btn_start, Qt::LeftButton);
        // 10% of the first of five passes ("High (2.5x)": five shifts, no bag line).
        QTRY_COMPARE(m_app->widgets().file_tree->topLevelItem(0)->text(1), QStringLiteral("2%"));

        // Pressed again while the engine runs (the button is disabled, so call it as the button would).
        QVERIFY(!m_app->widgets().btn_start->isEnabled());
        m_app->_start();
        QVERIFY(m_app->run_state().running);
        QVERIFY(m_app->widgets().btn_cancel->isEnabled());
        QCOMPARE(m_app->widgets().file_tree->topLevelItem(0)->text(1), QStringLiteral("2%"));

        QTest::mouseClick(m_app->widgets().btn_cancel, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->run_state().running && m_app->widgets().btn_start->isEnabled(), 10000);
        QCOMPARE(m_app->widgets().file_tree->topLevelItem(0)->text(1), QStringLiteral("-"));
        QVERIFY(m_app->widgets().progress_frame_label->text().startsWith(QStringLiteral("Cancelled  ")));
        QVERIFY(!m_app->widgets().btn_cancel->isEnabled());
    }
};

QTEST_MAIN(TestStartRefusals)
#include "tst_start_refusals.moc"
