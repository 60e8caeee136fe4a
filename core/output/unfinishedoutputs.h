#pragma once

#include <QString>

#include <mutex>

namespace velmo {

// A record on disk of the song whose outputs are being written, so that what an
// interrupted separation leaves is removed (removePartialEngineOutput,
// removePartialMix): by the batch when the file fails or is cancelled, before the
// exit when Velmo is closed or sent SIGTERM, and at the next start when Velmo was
// killed outright or its worker did not stop in time.
//
// Each process keeps one record file of its own in the folder, made at its first
// song and locked for as long as the process lives (flock; the kernel lets go of
// the lock however the process ends). A record whose lock can be taken is an
// abandoned one. Every child is started with close-on-exec descriptors only, so no
// engine or ffmpeg keeps the lock alive.
//
// begin, enterFinalising, sweep and finish run on the batch worker; sweepBeforeExit
// on the UI thread; all under one lock that is never held while anything is waited for.
class UnfinishedOutputs {
public:
    explicit UnfinishedOutputs(QString folder);
    ~UnfinishedOutputs();
    UnfinishedOutputs(const UnfinishedOutputs&) = delete;
    UnfinishedOutputs& operator=(const UnfinishedOutputs&) = delete;

    // The engine is about to write the song: into `engineSongDir`, then placement
    // into `finalDir`. Best effort: a record that cannot be written is no reason
    // to refuse the file.
    void begin(const QString& engineSongDir, const QString& finalDir);
    // The engine's stems are whole: from here on only a temporary stem or a
    // partial mix can be unfinished. `converting`: the song's files are made from
    // the engine's stems in another format or rate, so the engine's stems are no
    // result of their own, and an interrupted song leaves neither them nor any
    // file under its temporary name (removePartialConversion).
    void enterFinalising(bool converting = false);
    // The song failed or was cancelled: what the engine left of it is removed (a
    // failure while finalising removes nothing) and the record cleared.
    void sweep();
    // The song's outputs are whole: the record is cleared.
    void finish();
    // The process is about to end. `workerStopped`: the batch worker has come to
    // rest, so nothing more is written and the record file goes too; otherwise the
    // song's outputs are removed as far as they are there now, and the record stays
    // for the next start to sweep again.
    void sweepBeforeExit(bool workerStopped);

    // Removes what the abandoned records in `folder` name, and the records. At start-up.
    static void sweepAbandoned(const QString& folder);

private:
    struct Song {
        QString engineSongDir;
        QString finalDir;
        bool finalising = false;
        bool converting = false;
    };
    void write();
    void removeRecordFile();
    static void removeLeftovers(const Song& song);

    QString m_folder;
    std::mutex m_mutex;
    int m_fd = -1;
    QString m_path;
    Song m_song;
    bool m_active = false;
};

// Where the records live: a folder beside the error log, as the error log is
// where Velmo keeps what outlives a run.
QString unfinishedOutputsFolder(const QString& errorLogPath);

} // namespace velmo
