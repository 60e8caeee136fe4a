#include "core/presentation/hints.h"

#include "core/common/pathsyntax.h"
#include "core/output/stemcombination.h"

#include <QDir>

namespace velmo {

QString stemHintText(const QStringList& selectedStems, const QString& extension)
{
    // The files the selection makes, as the batch names them.
    const QStringList files = finalStemFiles(selectedStems, extension);
    const QStringList rest = restStems(selectedStems);

    if (files.isEmpty() || rest.isEmpty())
        return files.join(QStringLiteral(", "));
    if (files.size() == 2)
        return files.first() + QStringLiteral(" + ") + files.last();
    return files.join(QStringLiteral(", ")) + QStringLiteral(" (") + rest.join(QLatin1Char('+')) + QLatin1Char(')');
}

QString joinPathParts(const QString& head, const QString& tail)
{
    if (head.isEmpty())
        return tail;
    if (joinsWithoutSeparator(head))
        return head + tail;
    return head + QDir::separator() + tail;
}

QString outputHintText(const QString& outputText)
{
    const QString base = outputText.trimmed();
    const QString head = base.isEmpty() ? QStringLiteral("<input_folder>") : base;
    return joinPathParts(joinPathParts(head, QStringLiteral("velmo")), QStringLiteral("<songname>"));
}

} // namespace velmo
