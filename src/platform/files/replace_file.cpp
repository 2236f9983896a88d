#include "platform/files/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace tavo::files {

FileError::FileError(int code) : std::runtime_error(std::strerror(code)), code_(code) {}

namespace {

// The process's file-creation mask, read without changing it (umask() would, racily).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            try {
                return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
            } catch (const std::exception&) {
                break;
            }
        }
    }
    return 022;
}

}  // namespace

void replaceFile(const std::filesystem::path& to, std::string_view bytes) {
    auto fail = [&](int code) -> void { throw FileError(code); };

    // Through a symbolic link the document it points to is replaced, not the link.
    std::filesystem::path target = to;
    std::error_code ec;
    if (std::filesystem::is_symlink(to, ec)) {
        auto resolved = std::filesystem::weakly_canonical(to, ec);
        if (!ec) target = resolved;
    }
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";

    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) fail(errno);

    int code = 0;
    // A replaced document keeps its permissions; a new one gets the usual ones for the user.
    struct stat existing {};
    const mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777)
                                                                : (0666 & ~currentUmask());
    if (::fchmod(fd, mode) != 0) code = errno;
    std::size_t done = 0;
    while (code == 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            code = errno;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    if (code == 0 && ::fsync(fd) != 0) code = errno;
    if (::close(fd) != 0 && code == 0) code = errno;
    if (code == 0 && ::rename(pattern.c_str(), target.c_str()) != 0) code = errno;
    if (code != 0) {
        ::unlink(pattern.c_str());
        fail(code);
    }
}

}  // namespace tavo::files
