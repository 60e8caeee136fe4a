/*
 * Wires a DemucsApp to the fixture's own members through lambdas, so a test sets an answer, acts
 * on the window and then reads what was asked for or opened. The constructor writes the settings
 * file first, then builds the seams, lets the caller adjust them and hands them over last. The
 * free functions supply synthetic drops and path lists.
 */
#include "windowfixture.h"

#include "core/settings/settingsfile.h"
#include "support/offlineapp.h"
#include "support/testsupport.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

namespace velmo::test {

WindowFixture::WindowFixture(const std::function<void(AppSeams&)>& adjust)
{
    // The update check stays off: no test of the window leaves the machine.
    writeFile(dir.filePath(SETTINGS_FILE_NAME), "[settings]\ncheck_updates = no\n");
    AppSeams seams = offlineSeams(dir.path());
    seams.openFiles = [this](QWidget*, const QString& filter) {
        ++openDialogs;
        lastFilter = filter;
        // Taking the answer also clears it, so it serves one dialog: with one song in nextFiles, a
        // second dialog gets an empty list and counts as cancelled.
        return std::exchange(nextFiles, {});
    };
    seams.chooseFolder = [this](QWidget*) { return std::exchange(nextFolder, {}); };
    seams.openUrl = [this](const QString& url) { openedUrls << url; };
    if (adjust)
        adjust(seams);
    app = std::make_unique<DemucsApp>(&root, std::move(seams));
}

WindowFixture::~WindowFixture() = default;

bool WindowFixture::show()
{
    root.show();
    return QTest::qWaitForWindowExposed(&root);
}

bool dropOnWindow(QWidget* window, const QStringList& localPaths, const QStringList& otherUrls)
{
    QList<QUrl> urls;
    for (const QString& path : localPaths)
        urls << QUrl::fromLocalFile(path);
    for (const QString& url : otherUrls)
        urls << QUrl(url);
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at(window->width() / 2, window->height() / 2);

    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    // As in a real drag, a refused enter is not followed by a drop.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    return drop.isAccepted();
}

QStringList songPaths(int count)
{
    QStringList paths;
    for (int i = 0; i < count; ++i)
        paths << QStringLiteral("/music/song %1.wav").arg(i);
    return paths;
}

} // namespace velmo::test
