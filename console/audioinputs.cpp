#include "console/audioinputs.h"

#include "core/common/audioformats.h"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace velmo {

namespace {

bool isAudioName(const QString& name)
{
    const QString lower = name.toLower();
    const QStringList extensions = audioExtensions();
    return std::any_of(extensions.begin(), extensions.end(), [&](const QString& e) { return lower.endsWith(e); });
}

QStringList audioFilesIn(const QString& folder, bool recursive)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Readable | QDir::NoDotAndDotDot,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        const QString path = it.next();
        if (isAudioName(it.fileName()))
            found << path;
    }
    // "Track 2" before "Track 10", whatever order the file system lists them in
    // and whatever the locale (the C locale's collation knows no numbers).
    QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
    collator.setNumericMode(true);
    std::sort(found.begin(), found.end(), collator);
    return found;
}

} // namespace

QStringList audioInputs(const QStringList& arguments, const QString& workingDir, bool recursive)
{
    QStringList files;
    for (const QString& argument : arguments) {
        const QFileInfo info(QDir(workingDir), argument);
        const QString path = QDir::cleanPath(info.absoluteFilePath());
        if (info.isDir())
            files << audioFilesIn(path, recursive);
        else
            files << path;
    }
    return files;
}

} // namespace velmo
