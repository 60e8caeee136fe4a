#pragma once

// File-system steps whose failures reach the batch as failures of the file.
// Each throws Failure with a kind such as "FileNotFoundError",
// "IsADirectoryError" or "PermissionError" and the operating system's message
// with the path, for example "[Errno 2] No such file or directory: '/a/b'".

#include <QString>

#include <filesystem>
#include <system_error>
#include <vector>

namespace velmo {

// A path as the standard library takes it, and back: in Qt's file-name encoding
// (fileops_other.cpp), as UTF-16 on Windows (fileops_win.cpp).
std::filesystem::path toFsPath(const QString& path);
QString fromFsPath(const std::filesystem::path& path);

[[noreturn]] void throwOsError(const std::error_code& error, const std::filesystem::path& path);
[[noreturn]] void throwOsError(const std::error_code& error, const std::filesystem::path& from,
                               const std::filesystem::path& to);

// Creates the folder and every missing parent; an existing folder is fine,
// anything else in the way is a failure.
void makeDirs(const std::filesystem::path& dir);

// The folder's entries in the order the system lists them, without "." and "..".
std::vector<std::filesystem::path> listEntries(const std::filesystem::path& dir);

// Whether anything that can be reached is there; a dangling link and a path
// that cannot be examined count as nothing.
bool pathExists(const std::filesystem::path& path);

// Deletes a file (or a link); a folder is refused.
void removeFile(const std::filesystem::path& path);

void renamePath(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames; where the system refuses to rename across file systems, copies the
// entry and then removes the original. A partial copy is removed again.
void moveEntry(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace velmo
