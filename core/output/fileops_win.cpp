// toFsPath() and fromFsPath() on Windows, whose paths are UTF-16; the build picks
// this file there and fileops_other.cpp everywhere else.
#include "core/output/fileops.h"

namespace velmo {

std::filesystem::path toFsPath(const QString& path)
{
    return std::filesystem::path(path.toStdWString());
}

QString fromFsPath(const std::filesystem::path& path)
{
    return QString::fromStdWString(path.native());
}

} // namespace velmo
