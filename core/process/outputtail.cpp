#include "core/process/outputtail.h"

namespace velmo {

namespace {

QStringView withoutTrailingSpace(QStringView line)
{
    while (!line.isEmpty() && line.back().isSpace())
        line.chop(1);
    return line;
}

} // namespace

void OutputTail::endLine()
{
    const QStringView line = withoutTrailingSpace(m_current);
    if (!line.isEmpty()) {
        m_lines.append(line.toString());
        if (m_lines.size() > MAX_LINES)
            m_lines.removeFirst();
    }
    m_current.clear();
}

void OutputTail::feed(QStringView text)
{
    for (const QChar c : text) {
        if (c == u'\n') {
            endLine();
            m_afterCr = false;
            continue;
        }
        if (m_afterCr) {
            // A carriage return not followed by a line feed: what comes next
            // overwrites the line, as a progress bar redraws itself.
            m_current.clear();
            m_afterCr = false;
        }
        if (c == u'\r') {
            m_afterCr = true;
            continue;
        }
        m_current += c;
        // Only the end of an endless line can ever be shown; trimming now and
        // then keeps the cost per character constant.
        if (m_current.size() > 2 * MAX_CHARS) {
            m_current.remove(0, m_current.size() - MAX_CHARS);
            if (m_current.front().isLowSurrogate())
                m_current.remove(0, 1);
        }
    }
}

QString OutputTail::text() const
{
    QStringList lines = m_lines;
    const QStringView current = withoutTrailingSpace(m_current);
    if (!current.isEmpty()) {
        lines.append(current.toString());
        if (lines.size() > MAX_LINES)
            lines.removeFirst();
    }
    QString joined = lines.join(u'\n');
    if (joined.size() <= MAX_CHARS)
        return joined;
    joined.remove(0, joined.size() - MAX_CHARS);
    const qsizetype lineEnd = joined.indexOf(u'\n');
    if (lineEnd >= 0)
        joined.remove(0, lineEnd + 1);
    else if (joined.front().isLowSurrogate())
        joined.remove(0, 1);
    return joined;
}

} // namespace velmo
