/*
 * Checks paths before they are read or written, and reads whole files under a size limit; failures
 * are thrown as FileError carrying an errno value. Reading checks the kind by path and again on
 * the open descriptor, because the path can change in between. Output checks test a FIFO or
 * character device itself, but the folder for a file that will be replaced. No state is kept
 * between calls, so a passed check describes only that moment.
 */
#include "platform/files/file_checks.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavo::files {
namespace {

std::string reason(int code) { return std::strerror(code); }

const char* kindName(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

// `who` leads the message when given ("PATH: not a regular file (a folder)"); readers that name
// the file in their own words leave it empty.
[[noreturn]] void notRegular(mode_t mode, const std::string& who = {}) {
    throw FileError(S_ISDIR(mode) ? EISDIR : EINVAL,
                    (who.empty() ? who : who + ": ") + "not a regular file (" + kindName(mode) + ")");
}

void checkKind(const std::filesystem::path& from, const std::string& who) {
    struct stat info {};
    // A failed stat passes silently, which leaves a missing file for the later open to report.
    // Links are followed, so a link is judged by its target.
    if (::stat(from.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) notRegular(info.st_mode, who);
}

std::string sizeText(std::size_t bytes) {
    if (bytes < (1u << 20)) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    // Rounds up, so 1048577 bytes reads as 2 MiB rather than as a size equal to a 1 MiB limit.
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

[[noreturn]] void tooLarge(std::size_t size, std::size_t limit) {
    throw FileError(EFBIG, "too large (" + (size > limit ? sizeText(size) + "; " : std::string()) + "at most " +
                               sizeText(limit) + " is read)");
}

bool writable(const std::filesystem::path& p, int& code) {
    // AT_EACCESS asks for the effective user and group, which a later open is judged by, not the
    // real ones.
    if (::faccessat(AT_FDCWD, p.c_str(), W_OK, AT_EACCESS) == 0) return true;
    code = errno;
    return false;
}

}  // namespace

void checkInputKind(const std::filesystem::path& from) { checkKind(from, from.string()); }

std::string readFile(const std::filesystem::path& from, std::size_t limit) {
    checkKind(from, {});
    // Non-blocking, so that a FIFO put in its place since the check cannot stall the open.
    const int fd = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw FileError(errno);
    // Closes the descriptor on every way out, the throws below included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw FileError(errno);
    if (!S_ISREG(info.st_mode)) notRegular(info.st_mode);
    if (info.st_size > 0 && static_cast<std::uintmax_t>(info.st_size) > limit)
        tooLarge(static_cast<std::size_t>(info.st_size), limit);
    std::string out;
    // Only a first guess: files under /proc report 0 bytes yet have content, so the loop reads
    // until the end of the file.
    out.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(errno);
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        // A file that grows while it is read is held to the same limit.
        if (out.size() > limit) tooLarge(out.size(), limit);
    }
    return out;
}

void checkOutputFolder(const std::filesystem::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        const int code = errno;
        if (code == ENOENT) throw FileError(code, "missing output folder " + folder.string());
        throw FileError(code, "cannot reach output folder " + folder.string() + ": " + reason(code));
    }
    if (!S_ISDIR(info.st_mode)) throw FileError(ENOTDIR, folder.string() + " is not a folder");
    int code = 0;
    if (!writable(folder, code))
        throw FileError(code, "output folder " + folder.string() + " is not writable: " + reason(code));
}

void checkOutput(const std::filesystem::path& to) {
    struct stat info {};
    // A path that cannot be examined falls through to the folder check, as a new file does.
    if (::stat(to.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        if (S_ISDIR(info.st_mode)) throw FileError(EISDIR, to.string() + " is a folder");
        if (S_ISBLK(info.st_mode)) throw FileError(EPERM, to.string() + " is a block device, which is never written");
        if (S_ISSOCK(info.st_mode))
            throw FileError(ENXIO, to.string() + " is a socket, which cannot be written as a file");
        // What remains is a FIFO or character device, where its own permission counts and not its
        // folder's.
        int code = 0;
        if (!writable(to, code)) throw FileError(code, "cannot write " + to.string() + ": " + reason(code));
        return;
    }
    // A regular file, a new one or a link to either: replaced through its folder.
    std::filesystem::path target = to;
    std::error_code ec;
    if (std::filesystem::is_symlink(to, ec)) {
        // For a link to an existing /data/a.mp4, /data is the folder to check. If resolving fails,
        // the link's own folder is used.
        auto resolved = std::filesystem::weakly_canonical(to, ec);
        if (!ec) target = resolved;
    }
    // A trailing slash, as in "new/", leaves no file name even when nothing exists there yet.
    if (target.filename().empty()) throw FileError(EISDIR, to.string() + " is a folder");
    std::filesystem::path folder = target.parent_path();
    // A bare name such as "a.mp4" has an empty parent, meaning the current folder.
    checkOutputFolder(folder.empty() ? std::filesystem::path(".") : folder);
}

FileIdentity identify(const std::filesystem::path& file) {
    char* resolved = ::realpath(file.c_str(), nullptr);
    // The file has to exist: realpath fails on a missing one.
    if (!resolved) throw FileError(errno);
    FileIdentity id;
    id.path = resolved;
    ::free(resolved);
    struct stat info {};
    if (::stat(id.path.c_str(), &info) != 0) throw FileError(errno);
    id.size = static_cast<std::int64_t>(info.st_size);
    // Whole nanoseconds: 2 s and 5 ns become 2000000005, so changes within one second can still
    // differ.
    id.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return id;
}

bool isPlainFileName(std::string_view name) {
    // A slash would lead out of the folder, and a NUL would cut the name short in C calls.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace tavo::files
