/*
 * Runs std::filesystem operations through their error_code overloads and turns a failure into a
 * thrown Failure, whose kind kindOf() picks and whose text errnoMessage() words. makeDirs()
 * creates missing parents by calling itself, and moveEntry() tries a rename before it falls back
 * to copying and deleting. pathExists() is the exception: on an error it answers false instead of
 * throwing.
 */
#include "core/output/fileops.h"

#include "core/common/failure.h"
#include "core/common/oserror.h"

namespace fs = std::filesystem;

namespace velmo {

namespace {

QString kindOf(const std::error_code& error)
{
    // The code may hold the system's own number, which differs on Windows; its default condition
    // is the portable form to compare with std::errc.
    const std::error_condition condition = error.default_error_condition();
    if (condition == std::errc::no_such_file_or_directory)
        return QStringLiteral("FileNotFoundError");
    if (condition == std::errc::file_exists)
        return QStringLiteral("FileExistsError");
    if (condition == std::errc::is_a_directory)
        return QStringLiteral("IsADirectoryError");
    if (condition == std::errc::not_a_directory)
        return QStringLiteral("NotADirectoryError");
    if (condition == std::errc::permission_denied || condition == std::errc::operation_not_permitted)
        return QStringLiteral("PermissionError");
    return QStringLiteral("OSError");
}

} // namespace

void throwOsError(const std::error_code& error, const fs::path& path)
{
    throw Failure(kindOf(error), errnoMessage(error, fromFsPath(path)));
}

void throwOsError(const std::error_code& error, const fs::path& from, const fs::path& to)
{
    throw Failure(kindOf(error), errnoMessage(error, fromFsPath(from), fromFsPath(to)));
}

void makeDirs(const fs::path& dir)
{
    fs::path path = dir;
    // Drops a trailing separator, so "/a/b/" becomes "/a/b" with the parent "/a"; a bare root has
    // no relative path and ends the loop.
    while (!path.has_filename() && path.has_relative_path())
        path = path.parent_path();
    std::error_code error;
    if (fs::is_directory(path, error))
        return;
    const fs::path parent = path.parent_path();
    if (!parent.empty() && parent != path && !pathExists(parent))
        makeDirs(parent);
    // An existing folder is no error here; anything else of that name is.
    if (!fs::create_directory(path, error) && error)
        throwOsError(error, path);
}

std::vector<fs::path> listEntries(const fs::path& dir)
{
    std::vector<fs::path> entries;
    std::error_code error;
    fs::directory_iterator it(dir, error);
    if (error)
        throwOsError(error, dir);
    // A failed increment() makes the iterator the end one, so the check after the loop tells an
    // error from a finished listing.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        entries.push_back(it->path().filename());
    }
    if (error)
        throwOsError(error, dir);
    return entries;
}

bool pathExists(const fs::path& path)
{
    std::error_code error;
    return fs::exists(path, error);
}

void removeFile(const fs::path& path)
{
    std::error_code error;
    // remove() would also take an empty folder; deleting as a file must not.
    if (fs::is_directory(fs::symlink_status(path, error)))
        throwOsError(std::make_error_code(std::errc::is_a_directory), path);
    // remove() reports a missing file as success; deleting it is a failure.
    if (!fs::remove(path, error))
        throwOsError(error ? error : std::make_error_code(std::errc::no_such_file_or_directory), path);
}

void renamePath(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    fs::rename(from, to, error);
    if (error)
        throwOsError(error, from, to);
}

void moveEntry(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    fs::rename(from, to, error);
    if (!error)
        return;
    // Only a refusal to rename across file systems goes on to the copy.
    if (error.default_error_condition() != std::errc::cross_device_link)
        throwOsError(error, from, to);

    error.clear();
    // Asked before the copy, after which `to` may exist either way; symlink_status() does not
    // follow links, so a dangling one counts as present.
    const bool replacing = fs::exists(fs::symlink_status(to, error));
    if (fs::is_directory(fs::symlink_status(from, error)))
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    else
        fs::copy(from, to, fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing, error);
    if (error) {
        // Only what this copy created goes; the original is still in place.
        if (!replacing) {
            std::error_code ignored;
            fs::remove_all(to, ignored);
        }
        throwOsError(error, from, to);
    }
    // Reached only after a complete copy, so a failure here leaves the entry at `to` and perhaps
    // part of it at `from`.
    fs::remove_all(from, error);
    if (error)
        throwOsError(error, from);
}

} // namespace velmo
