/*
 * Keeps bf16 verdicts on disk, one small text file per network name and machine key, so that
 * find() can return what record() wrote. The first line holds the outcome and the second the
 * reason.
 */
#include "native/bf16verdicts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace velmo {

namespace {

// These words are the file format: change one and files already written with it count as having no
// verdict.
const QByteArray kTrusted = "trusted";
const QByteArray kRefused = "refused";

} // namespace

QString Bf16Verdicts::path(const QString& network) const
{
    return QDir(m_dir).filePath(QFileInfo(network).fileName() + u'.' + m_machineKey + suffix());
}

std::optional<Bf16Verdict> Bf16Verdicts::find(const QString& network) const
{
    QFile file(path(network));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = file.read(4096).split('\n');
    if (lines.isEmpty() || (lines.first() != kTrusted && lines.first() != kRefused))
        return std::nullopt;
    // The ratio isn't stored, so it comes back as NaN.
    return Bf16Verdict{lines.first() == kTrusted, lines.size() > 1 ? QString::fromUtf8(lines.at(1)) : QString()};
}

void Bf16Verdicts::record(const QString& network, const Bf16Verdict& verdict) const
{
    QDir().mkpath(m_dir);
    // Whole or not at all: another Velmo may read it meanwhile.
    QSaveFile file(path(network));
    // Failing to write isn't reported; the verdict just isn't kept.
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write((verdict.trusted ? kTrusted : kRefused) + '\n' + verdict.reason.toUtf8() + '\n');
    file.commit();
}

} // namespace velmo
