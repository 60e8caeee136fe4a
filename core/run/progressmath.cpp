#include "core/run/progressmath.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace velmo {

namespace {

std::optional<int> firstNumber(const QRegularExpression& pattern, QStringView line)
{
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = match.capturedView(1).toInt(&ok);
    // A run of digits too long for an int is no percentage or bag size we can use.
    if (!ok)
        return std::nullopt;
    return value;
}

// Truncation toward zero, as the displayed percentages and durations require.
long long truncated(double value)
{
    if (!std::isfinite(value))
        return 0;
    constexpr double limit = static_cast<double>(std::numeric_limits<long long>::max());
    if (std::fabs(value) >= limit)
        return value < 0 ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    return static_cast<long long>(value);
}

} // namespace

std::optional<int> _parse_progress(QStringView line)
{
    static const QRegularExpression pattern(QStringLiteral("(\\d+)%\\|"));
    return firstNumber(pattern, line);
}

std::optional<int> _parse_bag_size(QStringView line)
{
    static const QRegularExpression pattern(QStringLiteral("bag of (\\d+) models"));
    return firstNumber(pattern, line);
}

std::optional<PassCounter::Report> PassCounter::feed(QStringView line)
{
    if (const auto bag = _parse_bag_size(line)) {
        // A bag of no models would make every later percentage a division by zero.
        if (*bag >= 1) {
            bag_size = *bag;
            total_passes = shifts * bag_size;
        }
    }
    const auto pct = _parse_progress(line);
    if (!pct)
        return std::nullopt;
    if (*pct < last_pct && last_pct >= 90)
        ++current_pass;
    last_pct = *pct;
    return Report{current_pass, total_passes, *pct};
}

QString _format_eta(double seconds)
{
    const long long t = truncated(seconds);
    if (seconds < 60)
        return QString::number(t) + u's';
    if (seconds < 3600)
        return QStringLiteral("%1m %2s").arg(t / 60).arg(t % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1h %2m").arg(t / 3600).arg((t % 3600) / 60, 2, 10, QLatin1Char('0'));
}

ProgressFigures progressFigures(int file_idx, int total_files, int pass_idx, int total_passes, int pass_pct,
                                double elapsedSeconds)
{
    ProgressFigures f{};
    f.file_pct = (pass_idx + pass_pct / 100.0) / total_passes * 100;
    f.overall = (file_idx - 1 + f.file_pct / 100) / total_files * 100;
    f.bar = f.overall / 100;
    const QString percent = QString::number(truncated(f.overall)) + u'%';
    f.progressText = percent;
    f.rowText = QString::number(truncated(f.file_pct)) + u'%';
    if (f.overall > 0) {
        const double remaining = elapsedSeconds / f.overall * (100 - f.overall);
        f.timeLeft = _format_eta(remaining);
        f.etaText = percent + QStringLiteral("  -  ") + _format_eta(remaining) + QStringLiteral(" remaining");
    }
    return f;
}

} // namespace velmo
