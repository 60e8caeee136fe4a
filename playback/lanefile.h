#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

struct sf_private_tag;

namespace velmo {

// What tells one version of a file from another: a file replaced or rewritten
// since it was opened has another size or modification time.
struct FileIdentity {
    QString path;
    qint64 size = -1;
    qint64 modifiedMs = -1;

    bool operator==(const FileIdentity&) const = default;
};
// The file's identity now; none when it is missing or no regular file.
std::optional<FileIdentity> fileIdentity(const QString& path);

// The texts a lane shows for a file it cannot play.
QString missingFileProblem();
QString changedFileProblem();

// One lane's file, read with libsndfile as stereo floats at its own rate: a mono
// file is heard on both sides, a file of more channels by its first two. Not
// shared between threads: each reader (the peaks, the stream) opens its own.
class LaneFile final {
public:
    // Check ok(); otherwise problem() says why the file cannot be played.
    explicit LaneFile(const QString& path);
    ~LaneFile();

    LaneFile(const LaneFile&) = delete;
    LaneFile& operator=(const LaneFile&) = delete;

    bool ok() const { return m_file != nullptr; }
    const QString& problem() const { return m_problem; }
    int sampleRate() const { return m_rate; }
    int channels() const { return m_channels; }
    qint64 frames() const { return m_frames; }

    // Reads up to `frames` frames into `stereo` (2 floats a frame); the number
    // read, 0 at the end, -1 when the file cannot be read on.
    qint64 readStereo(float* stereo, qint64 frames);
    // Reads up to `frames` frames in the file's own channels into `samples`.
    qint64 readInterleaved(float* samples, qint64 frames);
    bool seek(qint64 frame);

private:
    sf_private_tag* m_file = nullptr;
    QString m_problem;
    int m_rate = 0;
    int m_channels = 0;
    qint64 m_frames = 0;
    std::vector<float> m_scratch; // a file's own channels, before they become stereo
};

} // namespace velmo
