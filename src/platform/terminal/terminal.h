// The user's terminal: whether standard input comes from one, and reading a secret from it
// without showing what is typed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tavo::terminal {

bool standardInputIsTerminal();

// Shows `prompt` on the controlling terminal (standard error when there is none), turns echo
// off, reads one line of at most `capacity` - 1 bytes without its line end, and turns echo back
// on. Nothing when the terminal cannot be set up or read.
std::optional<std::string> readHidden(const std::string& prompt, std::size_t capacity = 4096);

// Turns echo back on if a hidden read is under way; for the engine's stop path, which ends the
// process without unwinding. Safe to call from any thread.
void restoreEcho() noexcept;

}  // namespace tavo::terminal
