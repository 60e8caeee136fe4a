#include "native/stemfolder.h"

#include "core/common/constants.h"
#include "core/common/failure.h"
#include "core/common/oserror.h"
#include "core/output/partialoutputs.h"
#include "core/output/stemcombination.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>

namespace velmo {

namespace {

Failure osFailure(int error, const QString& path)
{
    return Failure(QStringLiteral("OSError"), errnoMessage(error, path));
}

} // namespace

StemFolder::StemFolder(const QString& songFolder, const QStringList& stems, std::uint64_t frames)
    : m_stems(stems), m_engineDir(QFileInfo(songFolder).path()), m_songDir(songFolder)
{
    const QString outputBase = QFileInfo(m_engineDir).path();
    try {
        // demucs makes the output base and its engine folder as needed, then the song's.
        std::error_code error;
        std::filesystem::create_directories(QFile::encodeName(outputBase).toStdString(), error);
        if (error)
            throw osFailure(error.value(), outputBase);
        makeFolder(m_engineDir, m_madeEngineDir);
        makeFolder(m_songDir, m_madeSongDir);
        for (int i = 0; i < m_stems.size(); ++i)
            m_writers.push_back(std::make_unique<FloatWavWriter>(partPath(i), 2, SAMPLE_RATE, frames));
    } catch (...) {
        removeAll();
        throw;
    }
}

StemFolder::~StemFolder()
{
    if (!m_committed)
        removeAll();
}

void StemFolder::makeFolder(const QString& path, bool& made)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0) {
        made = true;
        return;
    }
    const int error = errno;
    struct stat info {};
    if (error == EEXIST && ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode))
        return;
    throw osFailure(error, path);
}

QString StemFolder::partPath(int index) const
{
    return QDir(m_songDir).filePath(temporaryStemName(m_stems.at(index)));
}

QString StemFolder::finalPath(int index) const
{
    return QDir(m_songDir).filePath(stemFileName(m_stems.at(index)));
}

void StemFolder::write(int index, const float* interleaved, std::size_t frames)
{
    m_writers.at(static_cast<std::size_t>(index))->write(interleaved, frames);
}

void StemFolder::commit()
{
    for (auto& writer : m_writers)
        writer->close();
    for (int i = 0; i < m_stems.size(); ++i) {
        if (std::rename(QFile::encodeName(partPath(i)).constData(), QFile::encodeName(finalPath(i)).constData()) != 0)
            throw osFailure(errno, finalPath(i));
        m_renamed = i + 1;
    }
    m_committed = true;
}

void StemFolder::removeAll()
{
    m_writers.clear();
    for (int i = 0; i < m_stems.size(); ++i)
        std::remove(QFile::encodeName(i < m_renamed ? finalPath(i) : partPath(i)).constData());
    // rmdir takes a folder only when it is empty: anything else in it stays.
    if (m_madeSongDir)
        ::rmdir(QFile::encodeName(m_songDir).constData());
    if (m_madeEngineDir)
        ::rmdir(QFile::encodeName(m_engineDir).constData());
}

} // namespace velmo
