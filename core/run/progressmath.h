#pragma once

#include <QString>

#include <optional>

namespace velmo {

// The first run of digits immediately followed by "%|" (a progress bar), or nothing.
std::optional<int> _parse_progress(QStringView line);
// The N of the first "bag of N models", or nothing.
std::optional<int> _parse_bag_size(QStringView line);

// Counts the engine's passes over one file from its progress lines.
struct PassCounter {
    explicit PassCounter(int shifts) : shifts(shifts), total_passes(shifts) {}

    struct Report {
        int pass_idx;
        int total_passes;
        int pass_pct;
    };
    // Looks at one line (trailing white space already removed); answers the
    // progress report the line makes, if any.
    std::optional<Report> feed(QStringView line);

    int shifts;
    int bag_size = 1;
    int total_passes;
    int current_pass = 0;
    int last_pct = -1;
};

// "59s", "1m 05s", "1h 01m": a duration in seconds, truncated toward zero.
QString _format_eta(double seconds);

// What one progress report shows, computed on the reporting thread.
struct ProgressFigures {
    double file_pct;
    double overall;
    double bar;
    QString progressText;           // "34%"
    QString rowText;                // "37%"
    std::optional<QString> etaText; // "34%  -  3m 30s remaining", when overall > 0
    QString timeLeft;               // "3m 30s" then, else empty
};
ProgressFigures progressFigures(int file_idx, int total_files, int pass_idx, int total_passes, int pass_pct,
                                double elapsedSeconds);

} // namespace velmo
