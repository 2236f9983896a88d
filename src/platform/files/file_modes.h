// The permissions of the files written for the user, for the platform's own writers: the system's
// mode_t stays out of the headers the engine and the app include.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace tavo::files {

// The mode a new file gets: 0666 less the process's umask, read without changing the umask
// (umask() would, racily); 0644 when it cannot be read.
mode_t newFileMode();

// The mode for a file about to be moved over `target`: the permissions of the file there now (a
// private movie or document stays private), else newFileMode().
mode_t replacingMode(const std::filesystem::path& target);

}  // namespace tavo::files
