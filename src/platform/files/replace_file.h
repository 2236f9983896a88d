// Writing a file the user named, so a reader sees the old or the new content and never a part,
// and so nothing but the named file itself is ever replaced.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/files/file_error.h"

namespace tavo::files {

// A regular file (or a new one) is replaced as a whole: `bytes` go to a private temporary file
// in the destination's folder, listed with the stop signals' clean-up, synced and renamed over
// the destination. A replaced file keeps its permissions, a new one gets 0666 less the umask;
// through a symbolic link the file it points to is replaced. On failure the destination is
// unchanged and no temporary file is left.
//
// A character device or a FIFO (or a link to one) is written straight into, never replaced:
// /dev/stdout reaches the pipe behind it and /dev/full fails with ENOSPC. A folder, a block
// device or a socket is refused. Throws FileError whose message is the system's reason.
void replaceFile(const std::filesystem::path& to, std::string_view bytes);

}  // namespace tavo::files
