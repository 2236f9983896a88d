/*
 * Both checks judge the path as it is at the moment of the call and throw PathError at the first
 * condition that fails. The folder check also creates what is missing.
 */
#include "platform/files/output_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace tavo::files {

void requireRegularFile(const std::filesystem::path& path) {
    std::error_code e;
    const auto status = std::filesystem::status(path, e);
    if (!std::filesystem::exists(status)) throw PathError(path.string() + ": no such file");
    if (!std::filesystem::is_regular_file(status)) throw PathError(path.string() + ": not a regular file");
}

void requireWritableFolder(const std::filesystem::path& folder) {
    std::error_code e;
    std::filesystem::create_directories(folder, e);
    // An error is passed over when a folder stands there all the same, for instance because
    // another process made it meanwhile.
    if (e && !std::filesystem::is_directory(folder)) {
        throw PathError(folder.string() + ": cannot create the folder (" + e.message() + ")");
    }
    if (!std::filesystem::is_directory(folder)) throw PathError(folder.string() + ": not a folder");
    // Creating a file needs write and search permission on the folder, and a writable file system.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        throw PathError(folder.string() + ": the folder is not writable (" + std::strerror(errno) + ")");
    }
}

}  // namespace tavo::files
