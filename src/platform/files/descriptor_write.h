// Writing to the standard streams and the terminal, where a failed write must never end the run.
#pragma once

#include <string_view>

namespace tavo::files {

// Writes all of the text to an open descriptor, resuming after interruptions and short writes; a
// closed or full descriptor loses the rest of the text.
void writeBestEffort(int fd, std::string_view text) noexcept;

// Writes all of the text like writeBestEffort; false when the descriptor took less than all of it
// (a closed pipe, a full disk), so that a caller whose reader is gone can end its work.
bool writeAll(int fd, std::string_view text) noexcept;

}  // namespace tavo::files
