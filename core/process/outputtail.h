#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace velmo {

// The last lines of the engine's output, kept for the error log of a file that
// fails: what a terminal would show at the end. A line that is rewritten with
// carriage returns (a progress bar) keeps only its last state, blank lines are
// dropped, and the result is bounded however much the engine writes.
class OutputTail {
public:
    static constexpr qsizetype MAX_LINES = 20;
    static constexpr qsizetype MAX_CHARS = 4096;

    // Text as it arrives; a line may be split across calls.
    void feed(QStringView text);

    // The last MAX_LINES lines, at most MAX_CHARS characters of them, joined by
    // "\n" without a final one; whole lines only, unless one line alone is longer.
    QString text() const;

private:
    void endLine();

    QStringList m_lines; // at most MAX_LINES, none blank
    QString m_current;   // the line being written; of a very long one only the end
    bool m_afterCr = false;
};

} // namespace velmo
