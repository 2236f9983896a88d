// A claim on a file that other processes can see: while one process holds it, no other gets it,
// and it ends with the holder, however the holder ends (a crash or SIGKILL included), so a file
// found unclaimed was left behind by a process that is gone.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/files/file_error.h"

namespace tavo::files {

class FileLock {
public:
    // Creates `file` (it must not exist: two callers never both create it) and claims it at once,
    // so nobody ever sees it unclaimed. Throws FileError with the system's reason ("File exists").
    static FileLock create(const std::filesystem::path& file);
    // Claims an existing file unless another holder has it. Nothing when it is held, missing or
    // cannot be opened, or when the name no longer leads to the file that was claimed (the
    // previous holder removed or replaced it while this one waited).
    static std::optional<FileLock> tryClaim(const std::filesystem::path& file);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // Releases the claim; the file itself stays.
    ~FileLock();

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace tavo::files
