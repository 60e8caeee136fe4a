#include "core/presentation/hints.h"

#include "core/common/constants.h"

#include <QDir>

namespace velmo {

QString stemHintText(const QStringList& selectedStems)
{
    const QString other = QStringLiteral("other");
    QStringList selected;
    QStringList rest;
    for (const QString& stem : STEMS)
        (selectedStems.contains(stem) ? selected : rest) << stem;

    if (selected.isEmpty())
        return {};
    if (rest.isEmpty()) {
        QStringList names;
        for (const QString& stem : selected)
            names << stem + QStringLiteral(".wav");
        return names.join(QStringLiteral(", "));
    }
    const QString complement = selected.contains(other) ? QStringLiteral("rest.wav") : QStringLiteral("other.wav");
    if (selected.size() == 1)
        return selected.first() + QStringLiteral(".wav + ") + complement;

    QStringList names;
    for (const QString& stem : selected)
        names << stem + QStringLiteral(".wav");
    return names.join(QStringLiteral(", ")) + QStringLiteral(", ") + complement + QStringLiteral(" (") +
           rest.join(QLatin1Char('+')) + QLatin1Char(')');
}

QString joinPathParts(const QString& head, const QString& tail)
{
    if (head.isEmpty())
        return tail;
#ifdef Q_OS_WIN
    // Either slash ends a part, and a bare drive ("C:") takes the next part
    // without one.
    if (head.endsWith(QLatin1Char('\\')) || head.endsWith(QLatin1Char('/')) ||
        (head.size() == 2 && head.at(1) == QLatin1Char(':')))
        return head + tail;
#else
    if (head.endsWith(QLatin1Char('/')))
        return head + tail;
#endif
    return head + QDir::separator() + tail;
}

QString outputHintText(const QString& outputText)
{
    const QString base = outputText.trimmed();
    const QString head = base.isEmpty() ? QStringLiteral("<input_folder>") : base;
    return joinPathParts(joinPathParts(head, QStringLiteral("velmo")), QStringLiteral("<songname>"));
}

} // namespace velmo
