#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace velmo {

// Tells the engine's fetching of missing model weights apart from its separation
// progress. Before it separates, the engine prints for every checkpoint it lacks
//   Downloading: "https://.../<name>.th" to <cache>/hub/checkpoints/<name>.th
// followed by a byte-count progress bar that looks like a separation pass's, and
// only after the last of them the "bag of N models" line. Fed the same lines as
// the pass counter, this claims the download bars so they never count as
// separation, and remembers what the engine said last in case the fetch fails.
class ModelDownloadWatch {
public:
    struct Report {
        int model_idx; // from 1: the how-manieth checkpoint this run fetches
        int pct;
    };

    // Looks at one line (trailing white space already removed). Sets `report` when
    // the line moves a download on; answers true when the line belongs to a download
    // and must not be read as separation progress.
    bool feed(QStringView line, std::optional<Report>& report);

    // A fetch has begun and separation has not: a failure now is a failed fetch.
    bool fetching() const { return m_fetching; }
    // Why the fetch failed, in the engine's words: its last line that is not a
    // progress bar, without the exception's type ("invalid hash value (...)").
    QString failureReason() const;
    // How far the checkpoint in hand had come.
    int lastPercent() const { return m_lastPct; }

private:
    bool m_fetching = false;
    int m_models = 0;
    int m_lastPct = -1;
    QString m_lastMessage;
};

// The status text of a fetch in progress: "Downloading model 2/4".
QString downloadStatusText(int model_idx, int model_count);
// The message of a file whose model could not be fetched, given the engine's
// reason and how far the checkpoint in hand had come. The engine reads a transfer
// that broke off as a complete one and then finds its hash wrong; a percentage
// short of 100 tells the user what really happened.
QString modelFetchFailureMessage(const QString& reason, int lastPct);

} // namespace velmo
