/*
 * Works on texts by character class, grapheme or byte, so padding counts what a reader sees as one
 * character.
 */
#include "engine/solver/solver_text.h"

#include "platform/text/unicode_text.h"

namespace tavo::Solver::detail {

std::string trimBlanksAndPunctuation(std::string_view s) {
    return text::trimIf(s,
                        [](char32_t c) { return c == U'\t' || text::isSpaceSeparator(c) || text::isPunctuation(c); });
}

// A text already at or over the width comes back whole, never cut.
std::string padRight(std::string s, std::size_t width) {
    const std::size_t n = text::graphemeCount(s);
    if (n < width) s.append(width - n, ' ');
    return s;
}

char lastByte(std::string_view s) { return s.empty() ? '\0' : s.back(); }

}  // namespace tavo::Solver::detail
