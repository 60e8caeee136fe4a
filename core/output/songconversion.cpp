#include "core/output/songconversion.h"

#include "core/common/failure.h"
#include "core/output/fileops.h"
#include "core/output/partialoutputs.h"
#include "core/output/placement.h"
#include "core/output/sourceprobe.h"
#include "core/output/stemcombination.h"
#include "core/output/wavmetadata.h"
#include "core/process/childgroup.h"
#include "core/process/outputtail.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThread>

#include <algorithm>
#include <deque>

namespace velmo {

namespace {

QString engineFile(const SongOutput& song, const QString& stem)
{
    return QDir(song.engineFolder).filePath(stemFileName(stem));
}

QString temporaryPath(const SongOutput& song, const QString& name)
{
    return QDir(song.finalFolder).filePath(temporaryOutputName(name));
}

// ffmpeg's own last line says why it failed ("No space left on device", ...).
QString lastLine(const QString& text)
{
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last().trimmed();
}

struct Running {
    int id = 0;
    qsizetype file = 0;
    OutputTail tail;
    QStringDecoder decoder{QStringDecoder::System};
};

// The encoders, at most `parallel` at once, in order; each is waited for in the
// order it started (they take about the same time).
void runEncoders(const QString& ffmpeg, const QList<SongFile>& files, int parallel, std::stop_token stop)
{
    ChildGroup group(std::move(stop));
    std::deque<Running> running;
    qsizetype next = 0;
    while (next < files.size() || !running.empty()) {
        while (next < files.size() && static_cast<int>(running.size()) < parallel) {
            Running started;
            started.id = group.start(ffmpeg, encodeArguments(files.at(next).job));
            started.file = next++;
            running.push_back(std::move(started));
        }
        Running& oldest = running.front();
        const int code = group.finish(
            oldest.id, [&oldest](QByteArrayView chunk) { oldest.tail.feed(QString(oldest.decoder.decode(chunk))); });
        group.throwIfStopped();
        if (code != 0) {
            const QString said = lastLine(oldest.tail.text());
            throw Failure(
                QStringLiteral("EncodeError"),
                QStringLiteral("ffmpeg could not write %1%2")
                    .arg(files.at(oldest.file).name, said.isEmpty() ? QString() : QStringLiteral(": ") + said),
                {}, oldest.tail.text());
        }
        running.pop_front();
    }
}

void removeTemporaries(const QList<SongFile>& files)
{
    for (const SongFile& file : files)
        QFile::remove(file.job.output);
}

} // namespace

QList<SongFile> songFiles(const SongOutput& song, std::optional<qint64> frames)
{
    const QString extension = song.format.extension;
    QList<SongFile> files;
    auto add = [&](const QString& name, const QStringList& inputs, bool tagged) {
        EncodeJob job;
        job.inputs = inputs;
        job.output = temporaryPath(song, name);
        job.format = song.format;
        job.sampleRate = song.sampleRate;
        job.frames = frames;
        if (tagged)
            job.tags = song.tags;
        files.append({name, job, tagged});
    };
    QStringList selected;
    for (const QString& stem : song.model.stems())
        if (song.selectedStems.contains(stem)) {
            add(stemFileName(stem, extension), {engineFile(song, stem)}, true);
            selected << engineFile(song, stem);
        }
    const QStringList rest = song.restStems();
    if (song.selectedStems.isEmpty() || rest.isEmpty())
        return files;
    // The one-stem complement is the engine's own, and keeps the source's metadata
    // as designed; the mix of the rest stems is new, and gets none, as does the
    // source less the selected stems.
    if (song.subtractsComplement()) {
        add(complementName(song.selectedStems, extension), selected, false);
        files.last().job.minusSource = song.source;
        files.last().job.sourceChannels = song.sourceChannels;
    } else if (song.selectedStems.size() == 1) {
        add(complementName(song.selectedStems, extension),
            {engineFile(song, engineComplementStem(song.selectedStems.first()))}, true);
    } else {
        QStringList inputs;
        for (const QString& stem : rest)
            inputs << engineFile(song, stem);
        add(complementName(song.selectedStems, extension), inputs, false);
    }
    return files;
}

void subtractComplement(const SongOutput& song, const QString& ffmpeg, std::stop_token stop)
{
    SongFile complement;
    complement.name = complementName(song.selectedStems, song.format.extension);
    complement.tagged = false;
    EncodeJob& job = complement.job;
    for (const QString& stem : song.model.stems())
        if (song.selectedStems.contains(stem))
            job.inputs << QDir(song.finalFolder).filePath(stemFileName(stem, song.format.extension));
    job.minusSource = song.source;
    job.sourceChannels = song.sourceChannels;
    // Where the design's mix of the rest stems is made: the record of unfinished
    // outputs removes it however Velmo ends.
    job.output = QDir(song.finalFolder).filePath(MIX_OUTPUT_NAME);
    job.format = song.format;
    job.sampleRate = song.sampleRate;
    try {
        runEncoders(ffmpeg, {complement}, 1, std::move(stop));
        const std::filesystem::path destination = toFsPath(QDir(song.finalFolder).filePath(complement.name));
        if (pathExists(destination))
            removeFile(destination);
        renamePath(toFsPath(job.output), destination);
    } catch (...) {
        removePartialMix(song.finalFolder);
        throw;
    }
}

void convertSong(const SongOutput& song, const QString& ffmpeg, std::stop_token stop, int parallel)
{
    const QList<SongFile> planned = songFiles(song, std::nullopt);
    for (const SongFile& file : planned)
        for (const QString& input : file.job.inputs)
            if (!QFileInfo(input).isFile())
                throwOsError(std::make_error_code(std::errc::no_such_file_or_directory), toFsPath(input));
    makeDirs(toFsPath(song.finalFolder));

    QList<SongFile> files = planned;
    try {
        // The source's own length, so that the files line up with it sample for sample.
        if (song.matchesSourceLength())
            files = songFiles(song, countSourceFrames(ffmpeg, song.source, stop));
        // The threads this process may run on (its affinity, as a scheduler's slot gives it).
        if (parallel <= 0)
            parallel = std::max(1, QThread::idealThreadCount());
        runEncoders(ffmpeg, files, parallel, stop);

        if (song.format.tags == TagStyle::WavChunks) {
            // As placement does for the default format: only well-formed chunks travel.
            std::optional<WavChunkList> chunks = _extract_wav_metadata(song.source);
            if (chunks)
                chunks = wellFormedChunks(*chunks);
            if (chunks)
                for (const SongFile& file : files)
                    if (file.tagged)
                        _inject_wav_metadata(file.job.output, *chunks);
        }
        if (stop.stop_requested())
            throw CancelledByUser();
        for (const SongFile& file : files) {
            const std::filesystem::path destination = toFsPath(QDir(song.finalFolder).filePath(file.name));
            if (pathExists(destination))
                removeFile(destination);
            renamePath(toFsPath(file.job.output), destination);
        }
    } catch (...) {
        removeTemporaries(files);
        removePartialConversion(song.finalFolder);
        throw;
    }

    // The engine's stems have given what they had; what else its folder holds stays.
    for (const SongFile& file : files)
        for (const QString& input : file.job.inputs)
            QFile::remove(input);
    removeEmptyEngineFolders(song.engineFolder);
}

} // namespace velmo
