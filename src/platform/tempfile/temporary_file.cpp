#include "platform/tempfile/temporary_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <vector>

#include "platform/folders/folders.h"

namespace tavo {
namespace {

// The paths of the files alive now and the children running now. Creation and removal (a
// child's launch, and its exit before it is reaped) happen under the lock, so the signal path
// sees every file that exists and every child that runs, never one that is gone.
struct Registry {
    std::mutex lock;
    std::vector<std::string> paths;
    std::vector<std::string> folders;
    std::vector<int> children;  // process groups
    // For each file made beside a destination, a descriptor holding its lock while it is listed:
    // the sign to a later run that a live process still owns it.
    std::vector<std::pair<std::string, int>> holders;
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: the signal path may run during exit
    return *r;
}

std::string newUUID() {
    std::random_device device;  // the kernel's random source
    unsigned char b[16];
    for (int i = 0; i < 16; i += 4) {
        const unsigned v = device();
        std::memcpy(b + i, &v, 4);
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

std::string reason(int error) { return std::strerror(error); }

// Drops `path` from the lists, letting its lock go. Called under the registry's lock.
void unlist(Registry& r, const std::string& path) {
    std::erase(r.paths, path);
    std::erase_if(r.holders, [&](const auto& holder) {
        if (holder.first != path) return false;
        ::close(holder.second);
        return true;
    });
}

// A name ending in one of `extensions` with the name of a file written beside it.
bool isListedName(const std::string& name, const std::vector<std::string>& extensions) {
    const std::string inner = TemporaryFile::besideOf(name);
    return std::any_of(extensions.begin(), extensions.end(), [&](const std::string& extension) {
        return !extension.empty() && inner.size() > extension.size() && inner.ends_with(extension);
    });
}

}  // namespace

std::string TemporaryFile::uuid() { return newUUID(); }

std::string TemporaryFile::besidePattern(const std::filesystem::path& destination) {
    std::filesystem::path folder = destination.parent_path();
    if (folder.empty()) folder = ".";
    return (folder / ("." + destination.filename().string() + ".XXXXXX")).string();
}

std::string TemporaryFile::besideOf(const std::string& name) {
    constexpr std::size_t kTail = 7;  // "." and six characters
    if (name.size() < 2 + kTail || name[0] != '.' || name[name.size() - kTail] != '.') return {};
    for (std::size_t i = name.size() - kTail + 1; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return {};
    }
    return name.substr(1, name.size() - 1 - kTail);
}

TemporaryFile::TemporaryFile(const std::string& prefix, const std::string& suffix) {
    const std::filesystem::path folder = folders::tempFolder();
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // A clash of two new UUIDs is practically impossible; a file planted under the name is
    // refused by O_EXCL and another name is tried.
    for (int attempt = 0; attempt < 8; ++attempt) {
        path_ = folder / (prefix + newUUID() + suffix);
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0) break;
        if (errno != EEXIST) break;
    }
    if (fd_ < 0) {
        throw TemporaryFileError(path_.string() + ": cannot create temporary file: " + reason(errno));
    }
    r.paths.push_back(path_.string());
}

TemporaryFile::~TemporaryFile() { remove(); }

void TemporaryFile::append(const void* data, std::size_t size) {
    if (fd_ < 0) throw TemporaryFileError(path_.string() + ": cannot write: file is closed");
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            throw TemporaryFileError(path_.string() + ": cannot write: " + reason(n < 0 ? errno : ENOSPC));
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

void TemporaryFile::close() {
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        throw TemporaryFileError(path_.string() + ": cannot write: " + reason(errno));
    }
}

void TemporaryFile::remove() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (removed_) return;
    removed_ = true;
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    ::unlink(path_.c_str());
    unlist(r, path_.string());
}

void TemporaryFile::removeAll() noexcept {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // The children first: they may be writing into the files and folders about to go.
    for (const int group : r.children) ::kill(-group, SIGTERM);
    for (const std::string& p : r.paths) ::unlink(p.c_str());
    r.paths.clear();
    for (const std::string& f : r.folders) {
        std::error_code ignored;
        std::filesystem::remove_all(f, ignored);
    }
    r.folders.clear();
}

int TemporaryFile::createListed(std::string& pattern) noexcept {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    // The lock lives with the open file, which the holder keeps open after the caller closes its
    // descriptor; it goes when the file is moved into place or removed, or when the process dies.
    const int holder = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    try {
        r.paths.push_back(pattern);
        if (holder >= 0) r.holders.emplace_back(pattern, holder);
    } catch (...) {
        std::erase(r.paths, pattern);
        if (holder >= 0) ::close(holder);
        ::close(fd);
        ::unlink(pattern.c_str());
        errno = ENOMEM;
        return -1;
    }
    return fd;
}

int TemporaryFile::renameListed(const std::string& from, const std::string& to) noexcept {
    // Renamed outside the lock, so a stop never waits on a slow file system; a stop between the
    // rename and the erase only fails to unlink a name that is gone.
    if (::rename(from.c_str(), to.c_str()) != 0) return errno;
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    unlist(r, from);
    return 0;
}

void TemporaryFile::removeListed(const std::string& path) noexcept {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    ::unlink(path.c_str());
    unlist(r, path);
}

void TemporaryFile::removeStale(const std::filesystem::path& folder,
                                const std::vector<std::string>& extensions) noexcept {
    constexpr std::time_t kQuiet = 10 * 60;
    try {
        std::error_code error;
        for (auto it = std::filesystem::directory_iterator(folder, error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            const std::filesystem::path path = it->path();
            if (!isListedName(path.filename().string(), extensions)) continue;
            // Opened without following a link and without waiting on a FIFO; looked at through
            // the descriptor, so what is judged is what is locked.
            const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat info {};
            const bool candidate = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                                   info.st_nlink == 1 && info.st_mtime < std::time(nullptr) - kQuiet;
            // A live writer holds its file's lock; one killed outright holds nothing.
            if (candidate && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                struct stat now {};
                if (::lstat(path.c_str(), &now) == 0 && now.st_dev == info.st_dev && now.st_ino == info.st_ino)
                    ::unlink(path.c_str());
            }
            ::close(fd);
        }
    } catch (...) {
        // A folder that cannot be read keeps what it holds.
    }
}

bool TemporaryFile::createListedFolder(std::string& pattern) noexcept {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    if (::mkdtemp(pattern.data()) == nullptr) return false;
    try {
        r.folders.push_back(pattern);
    } catch (...) {
        ::rmdir(pattern.c_str());
        errno = ENOMEM;
        return false;
    }
    return true;
}

void TemporaryFile::removeListedFolder(const std::string& path) noexcept {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    std::erase(r.folders, path);
}

int TemporaryFile::startListedChild(const std::function<int()>& launch) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.children.reserve(r.children.size() + 1);
    const int pid = launch();
    if (pid > 0) r.children.push_back(pid);
    return pid;
}

void TemporaryFile::unlistChild(int pid) noexcept {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    std::erase(r.children, pid);
}

}  // namespace tavo
