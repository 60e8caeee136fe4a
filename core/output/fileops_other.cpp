// toFsPath() and fromFsPath() on every system but Windows (which builds
// fileops_win.cpp instead): a path is bytes there, in the encoding Qt uses for
// file names.
#include "core/output/fileops.h"

#include <QFile>

namespace velmo {

std::filesystem::path toFsPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString fromFsPath(const std::filesystem::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

} // namespace velmo
