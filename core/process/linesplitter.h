#pragma once

#include <QString>
#include <QStringList>

namespace velmo {

// Splits a text stream into lines where CR, LF and CR LF each end a line. A line
// ended by CR is handed out at once (progress bars rewrite themselves with CR
// alone); an LF that follows it, even in the next chunk, ends nothing more.
class LineSplitter {
public:
    QStringList feed(QStringView chunk);
    // What is left once the stream has ended: the unterminated last line, if any.
    QStringList finish();

private:
    QString m_pending;
    bool m_afterCr = false;
};

} // namespace velmo
