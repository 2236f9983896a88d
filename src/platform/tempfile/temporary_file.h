// Private temporary files that do not outlive the process's own ways out. A temporary file may
// hold the user's voice or pictures, so it is readable by its owner only, created exclusively
// (never opening a file someone placed there), and removed when its owner drops it or when the
// engine is stopped by a signal.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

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

    // Removes every temporary file still present. Meant for the engine's signal path, which ends
    // the process without unwinding; safe to call from any thread while others run.
    static void removeAll() noexcept;

private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool removed_ = false;
};

}  // namespace tavo
