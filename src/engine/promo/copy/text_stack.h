// Stacking a headline into rows: each of its first two lines wrapped at spaces to a width, a line
// that wraps into two rows balanced, and every font shrunk when the stack is tall.
#pragma once

#include <string>
#include <vector>

#include "platform/drawing/styled_text.h"

namespace tavo::Promo {

// One printed row: its words joined by single spaces, in its line's style (possibly shrunk).
struct StackRow {
    std::string text;
    Drawing::TextStyle style;
    bool operator==(const StackRow&) const = default;
};

// The most rows a stack keeps. A taller stack is set again smaller and its last row ends with
// "…", so a headline never grows past its card.
inline constexpr int kMostRows = 6;

// The rows of the first two lines, rows of line one first. Line i uses style min(i, count − 1);
// `kern` replaces the styles' own kern. From five rows on every font is scaled by 4 / rows.
// An empty list gives no rows; a non-empty list with no style gives none either.
std::vector<StackRow> stack(const std::vector<std::string>& lines, const std::vector<Drawing::TextStyle>& styles,
                            double kern, double width);

}  // namespace tavo::Promo
