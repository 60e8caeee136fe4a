#include "core/common/audioformats.h"

namespace velmo {

namespace {

QStringList patterns(const QStringList& extensions)
{
    QStringList out;
    for (const QString& extension : extensions)
        out << QStringLiteral("*.") + extension;
    return out;
}

} // namespace

QStringList audioExtensions()
{
    QStringList out;
    for (const AudioFormat& format : AUDIO_FORMATS) {
        for (const QString& extension : format.extensions)
            out << u'.' + extension;
    }
    return out;
}

QString audioFileDialogFilter()
{
    QStringList all;
    QStringList filters;
    for (const AudioFormat& format : AUDIO_FORMATS) {
        all << patterns(format.extensions);
        filters << format.name + QStringLiteral(" (") + patterns(format.extensions).join(u' ') + u')';
    }
    filters.prepend(QStringLiteral("Audio Files (") + all.join(u' ') + u')');
    return filters.join(QStringLiteral(";;"));
}

} // namespace velmo
