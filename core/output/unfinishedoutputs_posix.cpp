#include "core/output/unfinishedoutputs.h"

#include "core/output/partialoutputs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmo {

namespace {

const QString RECORD_SUFFIX = QStringLiteral(".json");

QJsonObject recordOf(const QString& engineSongDir, const QString& finalDir, bool finalising, bool converting)
{
    QJsonObject record{{QStringLiteral("engine"), engineSongDir},
                       {QStringLiteral("final"), finalDir},
                       {QStringLiteral("finalising"), finalising}};
    if (converting)
        record.insert(QStringLiteral("converting"), true);
    return record;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    if (::ftruncate(fd, 0) != 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray readAll(int fd)
{
    QByteArray bytes;
    char buffer[4096];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return bytes;
        bytes.append(buffer, n);
        at += n;
    }
}

} // namespace

QString unfinishedOutputsFolder(const QString& errorLogPath)
{
    return QFileInfo(errorLogPath).dir().filePath(QStringLiteral("unfinished"));
}

UnfinishedOutputs::UnfinishedOutputs(QString folder) : m_folder(std::move(folder)) {}

UnfinishedOutputs::~UnfinishedOutputs()
{
    std::lock_guard lock(m_mutex);
    if (!m_active)
        removeRecordFile();
    else if (m_fd >= 0)
        ::close(m_fd); // an unfinished song's record stays for the next start
}

void UnfinishedOutputs::begin(const QString& engineSongDir, const QString& finalDir)
{
    std::lock_guard lock(m_mutex);
    m_song = {engineSongDir, finalDir, false, false};
    m_active = true;
    if (m_fd < 0 && !m_folder.isEmpty() && QDir().mkpath(m_folder)) {
        // Made and locked under a name the sweep passes over, then given its own:
        // a starting Velmo never takes a record that is not yet locked for an abandoned one.
        const QString name =
            QStringLiteral("%1-%2").arg(::getpid()).arg(QRandomGenerator::system()->generate64(), 0, 16);
        const QString making = QDir(m_folder).filePath(name + QStringLiteral(".new"));
        const int fd = ::open(QFile::encodeName(making).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const QString path = QDir(m_folder).filePath(name + RECORD_SUFFIX);
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                ::rename(QFile::encodeName(making).constData(), QFile::encodeName(path).constData()) == 0) {
                m_fd = fd;
                m_path = path;
            } else {
                ::close(fd);
                ::unlink(QFile::encodeName(making).constData());
            }
        }
    }
    write();
}

void UnfinishedOutputs::enterFinalising(bool converting)
{
    std::lock_guard lock(m_mutex);
    if (!m_active)
        return;
    m_song.finalising = true;
    m_song.converting = converting;
    write();
}

void UnfinishedOutputs::sweep()
{
    std::lock_guard lock(m_mutex);
    if (!m_active)
        return;
    // A failure while finalising leaves what was done: whole stems, and a whole mix
    // that could not take its name (the mix removes what a failed ffmpeg wrote).
    // A conversion leaves nothing: its files take their names only all together.
    if (!m_song.finalising || m_song.converting)
        removePartialEngineOutput(m_song.engineSongDir, true);
    if (m_song.converting)
        removePartialConversion(m_song.finalDir);
    m_active = false;
    write();
}

void UnfinishedOutputs::finish()
{
    std::lock_guard lock(m_mutex);
    m_active = false;
    write();
}

void UnfinishedOutputs::sweepBeforeExit(bool workerStopped)
{
    std::lock_guard lock(m_mutex);
    if (m_active)
        removeLeftovers(m_song);
    if (workerStopped && !m_active)
        removeRecordFile();
}

void UnfinishedOutputs::write()
{
    if (m_fd < 0)
        return;
    const QByteArray bytes =
        m_active ? QJsonDocument(recordOf(m_song.engineSongDir, m_song.finalDir, m_song.finalising, m_song.converting))
                       .toJson(QJsonDocument::Compact)
                 : QByteArray();
    writeAll(m_fd, bytes);
}

void UnfinishedOutputs::removeRecordFile()
{
    if (m_fd < 0)
        return;
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
    m_fd = -1;
}

void UnfinishedOutputs::removeLeftovers(const Song& song)
{
    // Velmo ended during the song. Once the engine's stems are whole only the mix
    // can be unfinished (ffmpeg ends with Velmo): the stems are the song's results,
    // unless they were being converted into the song's files.
    removePartialEngineOutput(song.engineSongDir, !song.finalising || song.converting);
    removePartialMix(song.finalDir);
    if (song.converting)
        removePartialConversion(song.finalDir);
}

void UnfinishedOutputs::sweepAbandoned(const QString& folder)
{
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return;
    for (const QString& name : dir.entryList({QStringLiteral("*") + RECORD_SUFFIX}, QDir::Files)) {
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Held: its Velmo is still running.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        const QJsonObject record = QJsonDocument::fromJson(readAll(fd)).object();
        if (!record.isEmpty())
            removeLeftovers({record.value(QStringLiteral("engine")).toString(),
                             record.value(QStringLiteral("final")).toString(),
                             record.value(QStringLiteral("finalising")).toBool(),
                             record.value(QStringLiteral("converting")).toBool()});
        ::unlink(path.constData());
        ::close(fd);
    }
    // A record that never got its name: its maker died in between.
    for (const QString& name : dir.entryList({QStringLiteral("*.new")}, QDir::Files)) {
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(fd);
    }
    dir.rmdir(folder);
}

} // namespace velmo
