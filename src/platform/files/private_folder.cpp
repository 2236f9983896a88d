/*
 * Makes the folder if the name is free, then puts whatever stands there through the same tests,
 * whether just made or found.
 */
#include "platform/files/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavo::files {

void requirePrivateFolder(const std::filesystem::path& folder) {
    const std::string name = folder.string();
    if (folder.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(folder.parent_path(), ec);
        if (ec) throw FileError(ec.value(), "cannot create " + folder.parent_path().string() + ": " + ec.message());
    }
    // EEXIST says only that the name is taken; the checks below decide whether what has it will
    // do.
    if (::mkdir(name.c_str(), 0700) != 0 && errno != EEXIST)
        throw FileError(errno, "cannot create " + name + ": " + std::strerror(errno));
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0) throw FileError(errno, "cannot reach " + name + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) throw FileError(ENOTDIR, name + " is not a folder of its own");
    if (info.st_uid != ::geteuid()) throw FileError(EPERM, name + " belongs to another user");
    // 077 covers the group and other bits: 0750 leaves 050 and is refused, 0700 leaves 0.
    if ((info.st_mode & 077) != 0) throw FileError(EPERM, name + " can be reached by other users");
}

}  // namespace tavo::files
