#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace velmo {

// One engine run: what both engine modes receive for one file of a batch.
struct EngineJob {
    QString filepath;
    int shifts = 2;
    QString output_dir; // trimmed; empty means the source file's folder
    bool use_two_stems = false;
    QStringList selected_stems;
    int file_idx = 1;
    int total_files = 1;
};

// Called on the thread that runs the engine, once per progress report.
using ProgressReport = std::function<void(int pass_idx, int total_passes, int pass_pct)>;
// Called on the thread that runs the engine while it fetches missing model weights,
// before it separates: the how-manieth checkpoint of how many, and how much of it is in.
using DownloadReport = std::function<void(int model_idx, int model_count, int pct)>;

// Separates one file into its engine folder. Returns when the engine has
// finished, throws CancelledByUser when Cancel abandoned the file and Failure
// for anything else.
class Engine {
public:
    virtual ~Engine() = default;
    virtual void separate(const EngineJob& job, const ProgressReport& report) = 0;

    // Where a first run's model fetch is reported; nowhere by default.
    void onModelDownload(DownloadReport report) { m_downloadReport = std::move(report); }

protected:
    void reportDownload(int model_idx, int model_count, int pct) const
    {
        if (m_downloadReport)
            m_downloadReport(model_idx, model_count, pct);
    }

private:
    DownloadReport m_downloadReport;
};

} // namespace velmo
