#include "engine/promo/copy/text_stack.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "platform/text/unicode_text.h"

namespace tavo::Promo {

namespace {

using Words = std::vector<std::string>;

double widthOf(const Words& words, std::size_t from, std::size_t to, const Drawing::TextStyle& style) {
    const Words slice(words.begin() + static_cast<std::ptrdiff_t>(from),
                      words.begin() + static_cast<std::ptrdiff_t>(to));
    return Drawing::measureLine(text::join(slice, " "), style).width;
}

// Row ends (exclusive word indices) of one line: greedy fill, then a two-row wrap balanced.
std::vector<std::size_t> wrap(const Words& words, const Drawing::TextStyle& style, double width) {
    std::vector<std::size_t> ends;
    std::size_t start = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // A word that does not fit next to the row's words starts a new row; a word wider than
        // the width alone gets a row of its own and is never broken.
        if (i > start && widthOf(words, start, i + 1, style) > width) {
            ends.push_back(i);
            start = i;
        }
    }
    if (start < words.size()) ends.push_back(words.size());

    if (ends.size() == 2 && words.size() >= 3) {
        const std::size_t n = words.size();
        std::optional<std::pair<std::size_t, double>> best;
        for (std::size_t k = 1; k < n; ++k) {
            const double first = widthOf(words, 0, k, style), rest = widthOf(words, k, n, style);
            if (first > width || rest > width) continue;
            const double longer = std::max(first, rest);
            if (!best || longer < best->second) best = {k, longer};
        }
        if (best) ends = {best->first, n};
    }
    return ends;
}

std::vector<StackRow> build(const std::vector<std::string>& lines, const std::vector<Drawing::TextStyle>& styles,
                            double kern, double width, double scale) {
    std::vector<StackRow> rows;
    for (std::size_t i = 0; i < std::min<std::size_t>(lines.size(), 2); ++i) {
        Drawing::TextStyle style = styles[std::min(i, styles.size() - 1)];
        style.kern = kern;
        style.font.size *= scale;
        const Words words = text::splitBlanks(lines[i]);
        std::size_t start = 0;
        for (std::size_t end : wrap(words, style, width)) {
            const Words row(words.begin() + static_cast<std::ptrdiff_t>(start),
                            words.begin() + static_cast<std::ptrdiff_t>(end));
            rows.push_back({text::join(row, " "), style});
            start = end;
        }
    }
    return rows;
}

void scaleFonts(std::vector<StackRow>& rows, double scale) {
    for (StackRow& row : rows) row.style.font.size *= scale;
}

}  // namespace

std::vector<StackRow> stack(const std::vector<std::string>& lines, const std::vector<Drawing::TextStyle>& styles,
                            double kern, double width) {
    if (lines.empty() || styles.empty()) return {};
    std::vector<StackRow> rows = build(lines, styles, kern, width, 1);
    const std::size_t n = rows.size();
    if (n <= 4) return rows;
    if (n <= static_cast<std::size_t>(kMostRows)) {
        scaleFonts(rows, 4.0 / static_cast<double>(n));
        return rows;
    }
    // Too tall for a card even when shrunk: set the text again at the smallest size, so that more
    // words share a row, and end the last row that still fits with an ellipsis.
    rows = build(lines, styles, kern, width, 4.0 / kMostRows);
    if (rows.size() <= static_cast<std::size_t>(kMostRows)) return rows;
    rows.resize(kMostRows);
    StackRow& last = rows.back();
    Words words = text::splitBlanks(last.text);
    while (words.size() > 1 && Drawing::measureLine(text::join(words, " ") + "\u2026", last.style).width > width)
        words.pop_back();
    last.text = text::join(words, " ") + "\u2026";
    return rows;
}

}  // namespace tavo::Promo
