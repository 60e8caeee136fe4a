#include "core/run/modeldownload.h"

#include "core/run/progressmath.h"

#include <QRegularExpression>

namespace velmo {

bool ModelDownloadWatch::feed(QStringView line, std::optional<Report>& report)
{
    report.reset();
    if (line.startsWith(u"Downloading: ")) {
        m_fetching = true;
        ++m_models;
        m_lastPct = 0;
        m_lastMessage.clear();
        report = Report{m_models, 0};
        return true;
    }
    if (!m_fetching)
        return false;
    // The bag line comes once every checkpoint is in: separation begins.
    if (_parse_bag_size(line)) {
        m_fetching = false;
        return false;
    }
    if (const std::optional<int> pct = _parse_progress(line)) {
        if (*pct != m_lastPct) {
            m_lastPct = *pct;
            report = Report{m_models, *pct};
        }
        return true;
    }
    m_lastMessage = line.trimmed().toString();
    return true;
}

QString ModelDownloadWatch::failureReason() const
{
    // "RuntimeError: ...", "http.client.IncompleteRead: ...": the type says little to a user.
    static const QRegularExpression exceptionType(QStringLiteral("^[A-Za-z_][\\w.]*: "));
    QString reason = m_lastMessage;
    reason.remove(exceptionType);
    return reason.isEmpty() ? QStringLiteral("the engine gave no reason") : reason;
}

QString downloadStatusText(int model_idx, int model_count)
{
    return QStringLiteral("Downloading model %1/%2").arg(model_idx).arg(model_count);
}

QString modelFetchFailureMessage(const QString& reason, int lastPct)
{
    const QString prefix = QStringLiteral("could not fetch the model: ");
    if (lastPct > 0 && lastPct < 100)
        return prefix + QStringLiteral("the transfer broke off at %1% (%2)").arg(lastPct).arg(reason);
    return prefix + reason;
}

} // namespace velmo
