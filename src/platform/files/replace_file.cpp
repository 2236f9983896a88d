#include "platform/files/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/files/file_modes.h"
#include "platform/tempfile/temporary_file.h"

namespace tavo::files {

FileError::FileError(int code) : std::runtime_error(std::strerror(code)), code_(code) {}

mode_t newFileMode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Umask:")) {
            try {
                return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
            } catch (const std::exception&) {
                break;
            }
        }
    }
    return 0644;
}

mode_t replacingMode(const std::filesystem::path& target) {
    struct stat existing {};
    return ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : newFileMode();
}

namespace {

// Writes everything or returns the first error number.
int writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

enum class Kind { absentOrRegular, inPlace };

Kind kindOf(const std::filesystem::path& to) {
    struct stat info {};
    if (::stat(to.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return Kind::absentOrRegular;
    if (S_ISDIR(info.st_mode)) throw FileError(EISDIR);
    // Writing a document over a disk would destroy it; there is no use for it.
    if (S_ISBLK(info.st_mode)) throw FileError(EPERM, "a block device is never written");
    if (S_ISSOCK(info.st_mode)) throw FileError(ENXIO, "a socket cannot be written as a file");
    return Kind::inPlace;
}

// A device or a FIFO keeps its place in the file system: replacing it would take the device
// away from the whole system and leave a pipe's reader with nothing.
bool writeInPlace(const std::filesystem::path& to, std::string_view bytes) {
    const int fd = ::open(to.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw FileError(errno);
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // Swapped for a regular file since it was looked at: that one is replaced as a whole.
        ::close(fd);
        return false;
    }
    int code = writeAll(fd, bytes);
    if (::close(fd) != 0 && code == 0 && errno != EINTR) code = errno;
    if (code != 0) throw FileError(code);
    return true;
}

void replaceWhole(const std::filesystem::path& to, std::string_view bytes) {
    // Through a symbolic link the document it points to is replaced, not the link.
    std::filesystem::path target = to;
    std::error_code ec;
    if (std::filesystem::is_symlink(to, ec)) {
        auto resolved = std::filesystem::weakly_canonical(to, ec);
        if (!ec) target = resolved;
    }
    std::string temporary = TemporaryFile::besidePattern(target);
    const int fd = TemporaryFile::createListed(temporary);
    if (fd < 0) throw FileError(errno);

    int code = 0;
    if (::fchmod(fd, replacingMode(target)) != 0) code = errno;
    if (code == 0) code = writeAll(fd, bytes);
    if (code == 0 && ::fsync(fd) != 0) code = errno;
    if (::close(fd) != 0 && code == 0) code = errno;
    if (code == 0) code = TemporaryFile::renameListed(temporary, target.string());
    if (code != 0) {
        TemporaryFile::removeListed(temporary);
        throw FileError(code);
    }
}

}  // namespace

void replaceFile(const std::filesystem::path& to, std::string_view bytes) {
    if (kindOf(to) == Kind::inPlace && writeInPlace(to, bytes)) return;
    replaceWhole(to, bytes);
}

}  // namespace tavo::files
