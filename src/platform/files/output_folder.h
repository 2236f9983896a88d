// Checks made before a long job starts, so that a run never spends minutes of work only to find
// that it cannot read its input or store its result.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace tavo::files {

// A path that cannot serve as an input or output; the message names the path and the reason.
class PathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws PathError "PATH: no such file" or "PATH: not a regular file" (a folder, device, FIFO or
// socket), following symbolic links.
void requireRegularFile(const std::filesystem::path& path);

// Creates the folder with its missing parents and makes sure new files can be created in it.
// Throws PathError "PATH: cannot create the folder (REASON)", "PATH: not a folder" or
// "PATH: the folder is not writable (REASON)".
void requireWritableFolder(const std::filesystem::path& folder);

}  // namespace tavo::files
