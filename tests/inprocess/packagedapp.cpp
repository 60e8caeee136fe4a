/*
 * Runs DemucsApp in a window of its own and records what a batch shows there. The constructor sets
 * the app up and then hooks in two recorders, a model signal for the row marks and an
 * application-wide event filter for the status line. A test starts the batch through the app, lets
 * events run in waitForIdle and then reads the marks and statuses.
 */
#include "packagedapp.h"

#include "app/startup.h"
#include "support/offlineapp.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>

#include <functional>

namespace velmo::test {

namespace {

// Installed on the application object, it runs before an event reaches its receiver; returning
// false lets the event go on.
class EventSpy final : public QObject {
public:
    explicit EventSpy(std::function<void()> onEvent) : m_onEvent(std::move(onEvent)) {}
    bool eventFilter(QObject*, QEvent*) override
    {
        m_onEvent();
        return false;
    }

private:
    std::function<void()> m_onEvent;
};

} // namespace

PackagedApp::PackagedApp(const QString& dir, EngineChoice engine) : m_dir(dir)
{
    m_root = std::make_unique<QWidget>();
    const QString appDir = QDir(dir).filePath(QStringLiteral("app"));
    QDir().mkpath(appDir);
    AppSeams seams = test::offlineSeams(appDir, true);
    seams.config.resourceDir = QDir(appDir).filePath(QStringLiteral("resources"));
    seams.workingDir = dir;
    // The packaged build's engine, made as start-up makes it.
    seams.engineFactory = engine == EngineChoice::Python
                              ? pythonEngineFactory(seams.config)
                              : chooseEngine(seams.config, readStartSettings(seams.config.settingsPath()));
    m_app = std::make_unique<DemucsApp>(m_root.get(), seams);
    for (const QString& stem : STEMS)
        m_app->stem_var(stem) = stem == QStringLiteral("vocals") || stem == QStringLiteral("drums");
    m_app->_select_quality(QStringLiteral("Normal (1x)"));
    m_app->output_var() = outDir();

    QObject::connect(m_app->widgets().file_tree->model(), &QAbstractItemModel::dataChanged, m_app->widgets().file_tree,
                     [this](const QModelIndex& from, const QModelIndex& to) {
                         // One signal can span several rows and columns. The mark is in column 1,
                         // so a change of columns 0 to 3 counts and one of columns 2 to 3 does
                         // not.
                         for (int r = from.row(); r <= to.row(); ++r) {
                             // A new row starts blank; the batch never writes a blank mark.
                             if (from.column() <= 1 && to.column() >= 1 && !rowText(r).isEmpty())
                                 m_marks << QStringLiteral("%1 %2").arg(r).arg(rowText(r));
                         }
                     });
    // The batch worker's posts each arrive as an event of their own, sometimes
    // many in one go; looking at the status line before every event sees each
    // line that any of them left.
    m_statusRecorder = std::make_unique<EventSpy>([this] { recordStatus(); });
    // Installed only now because the recorder reads the label through m_app.
    QCoreApplication::instance()->installEventFilter(m_statusRecorder.get());
}

PackagedApp::~PackagedApp()
{
    // No event may call recordStatus once the members start to go.
    QCoreApplication::instance()->removeEventFilter(m_statusRecorder.get());
}

// Drops only a repeat of the last line: A, A, B, A is kept as A, B, A.
void PackagedApp::recordStatus()
{
    const QString text = m_app->widgets().progress_frame_label->text();
    if (m_statuses.isEmpty() || m_statuses.last() != text)
        m_statuses << text;
}

QStringList PackagedApp::statuses()
{
    // No later event may have come to record the line that the latest one left.
    recordStatus();
    return m_statuses;
}

QString PackagedApp::errorLog() const
{
    return QDir(m_dir).filePath(QStringLiteral("app/qz_velmo_error.log"));
}

QString PackagedApp::outDir() const
{
    return QDir(m_dir).filePath(QStringLiteral("out"));
}

QStringList PackagedApp::marksOf(int row) const
{
    QStringList out;
    // The space ends the number, so that row 1 does not take the marks of row 10.
    const QString prefix = QString::number(row) + u' ';
    for (const QString& m : m_marks) {
        if (m.startsWith(prefix))
            out << m.mid(prefix.size());
    }
    return out;
}

// Blank for a row that does not exist as well as for one without a mark.
QString PackagedApp::rowText(int row) const
{
    const QTreeWidgetItem* item = m_app->widgets().file_tree->topLevelItem(row);
    return item ? item->text(1) : QString();
}

// Handles events while it waits, so the worker's posts arrive; false means the time ran out.
// Called before the batch starts, it can find the window idle and return at once.
bool PackagedApp::waitForIdle(int timeoutMs)
{
    return QTest::qWaitFor([this] { return !m_app->run_state().running && m_app->widgets().btn_start->isEnabled(); },
                           timeoutMs);
}

} // namespace velmo::test
