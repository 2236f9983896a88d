/*
 * Reads a line from the terminal with echo switched off, and lets another thread switch echo back
 * on meanwhile. readHidden stores the old settings in saved first and the descriptor in mutedFd
 * after that, so whoever sees a descriptor also finds the settings that belong to it. restoreEcho
 * works from those two alone.
 */
#include "platform/terminal/terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/files/descriptor_write.h"

namespace tavo::terminal {
namespace {

// The terminal whose echo a hidden read has turned off, and its settings before that: process-wide,
// so the stop signals' thread finds them (restoreEcho).
std::atomic<int> mutedFd{-1};
termios saved{};

}  // namespace

bool standardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<std::string> readHidden(const std::string& prompt, std::size_t capacity) {
    if (capacity < 2) return std::nullopt;
    int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    const bool own = fd >= 0;
    int readFd = own ? fd : STDIN_FILENO;
    int writeFd = own ? fd : STDERR_FILENO;
    termios before{};
    if (::tcgetattr(readFd, &before) != 0) {
        if (own) ::close(fd);
        return std::nullopt;
    }
    saved = before;
    termios quiet = before;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    // Stored before echo goes off, so that a stop arriving between the two calls still finds the
    // terminal to restore.
    mutedFd.store(readFd);
    if (::tcsetattr(readFd, TCSAFLUSH, &quiet) != 0) {
        mutedFd.store(-1);
        if (own) ::close(fd);
        return std::nullopt;
    }
    files::writeBestEffort(writeFd, prompt);

    std::vector<char> buffer(capacity, '\0');
    std::size_t length = 0;
    bool failed = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(readFd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        // End of input finishes the line too and returns what was typed so far; a read error gives
        // nullopt.
        if (n <= 0 || c == '\n' || c == '\r') break;
        // With a capacity of 4, typing "abcdef" gives "abc". The surplus is still read up to the
        // line end, but dropped.
        if (length + 1 < capacity) buffer[length++] = c;
    }
    std::string secret(buffer.data(), length);
    // Writing through volatile keeps the compiler from removing the clearing of a buffer that is
    // not read again.
    for (char& c : buffer) *static_cast<volatile char*>(&c) = '\0';

    ::tcsetattr(readFd, TCSAFLUSH, &before);
    mutedFd.store(-1);
    // The line end the user typed was not echoed.
    files::writeBestEffort(writeFd, "\n");
    if (own) ::close(fd);
    if (failed) return std::nullopt;
    return secret;
}

void restoreEcho() noexcept {
    // The exchange gives the descriptor to a single caller; a second call gets -1 and does
    // nothing.
    const int fd = mutedFd.exchange(-1);
    if (fd >= 0) ::tcsetattr(fd, TCSANOW, &saved);
}

}  // namespace tavo::terminal
