/*
 * Cuts text into lines, carrying the unfinished line and a just-seen CR from one feed() to the
 * next.
 */
#include "core/process/linesplitter.h"

namespace velmo {

QStringList LineSplitter::feed(QStringView chunk)
{
    QStringList lines;
    for (const QChar c : chunk) {
        if (c == u'\n') {
            // For "a\r\nb" the CR hands out "a" and this LF nothing; "\n\n" gives two empty lines.
            if (!m_afterCr)
                lines << std::exchange(m_pending, QString());
            m_afterCr = false;
        } else if (c == u'\r') {
            lines << std::exchange(m_pending, QString());
            m_afterCr = true;
        } else {
            m_pending += c;
            m_afterCr = false;
        }
    }
    return lines;
}

QStringList LineSplitter::finish()
{
    m_afterCr = false;
    if (m_pending.isEmpty())
        return {};
    return {std::exchange(m_pending, QString())};
}

} // namespace velmo
