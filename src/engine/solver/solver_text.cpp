#include "engine/solver/solver_text.h"

#include "platform/text/unicode_text.h"

namespace tavo::Solver::detail {

namespace {

template <typename Drop>
std::string trim(std::string_view s, Drop drop) {
    std::u32string cs = text::scalars(s);
    std::size_t lo = 0, hi = cs.size();
    while (lo < hi && drop(cs[lo])) ++lo;
    while (hi > lo && drop(cs[hi - 1])) --hi;
    return text::utf8(std::u32string_view(cs).substr(lo, hi - lo));
}

}  // namespace

std::string trimPunctuation(std::string_view s) { return trim(s, text::isPunctuation); }

std::string trimBlanksAndPunctuation(std::string_view s) {
    return trim(s, [](char32_t c) { return c == U'\t' || text::isSpaceSeparator(c) || text::isPunctuation(c); });
}

std::string padRight(std::string s, std::size_t width) {
    const std::size_t n = text::graphemeCount(s);
    if (n < width) s.append(width - n, ' ');
    return s;
}

char lastByte(std::string_view s) { return s.empty() ? '\0' : s.back(); }

}  // namespace tavo::Solver::detail
