// Private temporary files that do not outlive the process's own ways out. A temporary file may
// hold the user's voice or pictures, so it is readable by its owner only, created exclusively
// (never opening a file someone placed there), and removed when its owner drops it or when the
// engine is stopped by a signal.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavo {

class TemporaryFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TemporaryFile {
public:
    // Creates `prefix` + a new UUID (upper-case hexadecimal with hyphens) + `suffix` in the user's
    // temporary folder, mode 0600, failing rather than opening a file that already exists.
    TemporaryFile(const std::string& prefix, const std::string& suffix);
    // Removes the file (a failure to remove it is ignored).
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Appends bytes to the file; throws TemporaryFileError naming the file when it cannot.
    void append(const void* data, std::size_t size);
    // Closes the file for writing; readers open it by its path. Throws when the last bytes
    // cannot be stored.
    void close();
    // Removes the file now; later calls and the destructor do nothing more.
    void remove() noexcept;

    // A new random (version 4) UUID in its 36-character upper-case text form.
    static std::string uuid();

    // The mkstemp pattern of the file a destination is written as before it is moved into place:
    // beside it, hidden, "." + its name + "." + six letters or digits.
    static std::string besidePattern(const std::filesystem::path& destination);
    // The name of the destination `name` is such a file of, or "" when it is none.
    static std::string besideOf(const std::string& name);

    // Sends SIGTERM to every listed child's process group, never waiting, then removes every
    // temporary file and folder still present. Meant for the engine's signal path, which ends the
    // process without unwinding; safe to call from any thread while others run.
    static void removeAll() noexcept;

    // The same clean-up for private files made elsewhere (the half-written copy of a document
    // or a movie beside its destination). Creation and removal happen under the list's lock, so
    // a stop sees every such file that exists; a file moved into place is no longer there to be
    // removed under its temporary name.
    //
    // Creates a file from a mkstemp `pattern` (ending in "XXXXXX", rewritten in place) with
    // mode 0600 and lists it; returns its descriptor (close-on-exec), or -1 with errno set. The
    // file stays locked (flock) while it is listed, even after the caller closes the descriptor.
    static int createListed(std::string& pattern) noexcept;
    // Renames a listed file to `to` and drops it from the list; returns 0 or the errno.
    static int renameListed(const std::string& from, const std::string& to) noexcept;
    // Removes a listed file and drops it from the list.
    static void removeListed(const std::string& path) noexcept;
    // Creates a private folder from a mkdtemp `pattern` (rewritten in place) and lists it, so
    // removeAll removes it with everything in it; returns false with errno set when it cannot.
    static bool createListedFolder(std::string& pattern) noexcept;
    // Removes a listed folder with everything in it and drops it from the list.
    static void removeListedFolder(const std::string& path) noexcept;

    // Children are listed too, when a stop must end them (the story writer, working in a listed
    // folder). `launch` starts one and returns its pid, which is also its process group's id, or
    // -1; it runs under the list's lock and the group is listed at once, so a stop at any moment
    // finds either no child yet or this one. Throws std::bad_alloc, before the launch, when the
    // list cannot grow.
    static int startListedChild(const std::function<int()>& launch);
    // Drops a child from the list. Called once it has exited but before it is reaped: a stop then
    // never signals a pid the system may have given to another process since.
    static void unlistChild(int pid) noexcept;

    // Removes from `folder` the hidden files a process killed outright (SIGKILL, a power cut)
    // left behind: those named as a file written beside its destination is named ("." + a name
    // ending in one of `extensions` + "." + six letters or digits), that are regular files of
    // this user with one link, that no live process holds locked and that nobody has written to
    // for ten minutes. Everything else stays; a file that cannot be judged stays too.
    static void removeStale(const std::filesystem::path& folder, const std::vector<std::string>& extensions) noexcept;

private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool removed_ = false;
};

}  // namespace tavo
