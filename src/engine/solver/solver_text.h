// Text helpers of the solver's log lines, captions and cut report.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/format.h"

namespace tavo::Solver::detail {

using text::format;

// Trims blanks, tabs and Unicode punctuation from both ends.
std::string trimBlanksAndPunctuation(std::string_view s);
// Pads with blanks on the right to at least `width` characters.
std::string padRight(std::string s, std::size_t width);
// The last byte, or 0 for an empty text (callers compare it with ASCII marks only).
char lastByte(std::string_view s);

}  // namespace tavo::Solver::detail
