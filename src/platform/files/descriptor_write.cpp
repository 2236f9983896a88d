/*
 * Loops over write until the text is out or the descriptor fails; the best-effort form drops that
 * result.
 */
#include "platform/files/descriptor_write.h"

#include <unistd.h>

#include <cerrno>

namespace tavo::files {

void writeBestEffort(int fd, std::string_view text) noexcept { (void)writeAll(fd, text); }

bool writeAll(int fd, std::string_view text) noexcept {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, since retrying it might never end.
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace tavo::files
