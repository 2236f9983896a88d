/*
 * Looks up callout icon colours and measures how many character edits separate two texts. The two
 * jobs share nothing: symbols() hands out one constant table, while distance() has characters()
 * cut both texts into normalised clusters and then compares whole clusters, so a letter with its
 * accent counts once. distance() keeps no state between calls, and its comparison time grows with
 * the product of the two lengths.
 */
#include "engine/promo/promo_director.h"

#include <algorithm>
#include <vector>

#include "platform/text/unicode_text.h"

namespace tavo::PromoDirector {

const SymbolTable& symbols() {
    static const SymbolTable table{
        {"iphone", {0x9fd8ff, 0x2b7fd6}},
        {"rectangle.portrait.fill", {0xff8fb1, 0xd21f5a}},
        {"rectangle.split.1x2.fill", {0x9fd8ff, 0x2b7fd6}},
        {"checkmark", {0x9be07a, 0x2e9a2a}},
        {"cursorarrow.motionlines", {0xffd36b, 0xf07a12}},
        {"sparkles", {0xc9a6ff, 0x7a3fe0}},
        {"bolt.fill", {0xffd36b, 0xf07a12}},
        {"eye.fill", {0x7cc2ff, 0x1560c9}},
        {"wand.and.stars", {0xc9a6ff, 0x7a3fe0}},
        {"clock.fill", {0xd9dde3, 0x7d8590}},
        {"camera.fill", {0x4a4a50, 0x08080a}},
        {"mic.fill", {0xff8fb1, 0xd21f5a}},
        {"text.bubble.fill", {0x9be07a, 0x2e9a2a}},
        {"play.rectangle.fill", {0xff8fb1, 0xd21f5a}},
        {"hammer.fill", {0xd9dde3, 0x7d8590}},
        {"chart.line.uptrend.xyaxis", {0x9be07a, 0x2e9a2a}},
        {"lock.fill", {0x6f7680, 0x2b3038}},
        {"heart.fill", {0xff8fb1, 0xd21f5a}},
        {"star.fill", {0xffd36b, 0xf07a12}},
        {"laptopcomputer", {0xd9dde3, 0x7d8590}},
    };
    return table;
}

namespace {

// Characters compared for canonical equivalence: each cluster in NFC.
std::vector<std::string> characters(std::string_view t) {
    std::vector<std::string> out;
    const bool ascii = std::all_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Without a carriage return, each ASCII byte is a cluster of its own and needs no normalising;
    // a carriage return and line feed together form one cluster, so such text takes the slower
    // path.
    if (ascii && t.find('\r') == std::string_view::npos) {
        for (char c : t) out.emplace_back(1, c);
        return out;
    }
    for (const std::string& g : text::graphemes(t)) out.push_back(text::nfc(g));
    return out;
}

}  // namespace

int distance(std::string_view a, std::string_view b) {
    const std::vector<std::string> first = characters(a);
    const std::vector<std::string> second = characters(b);
    if (first.empty()) return static_cast<int>(second.size());
    if (second.empty()) return static_cast<int>(first.size());
    // One row of the classic table, updated in place; `diagonal` holds the cell above-left.
    std::vector<int> row(second.size() + 1);
    for (std::size_t j = 0; j < row.size(); ++j) row[j] = static_cast<int>(j);
    for (std::size_t i = 0; i < first.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i + 1);
        for (std::size_t j = 1; j < row.size(); ++j) {
            const int above = row[j];
            const int substitution = diagonal + (first[i] == second[j - 1] ? 0 : 1);
            // Here row[j - 1] already belongs to the current line and row[j] still to the one
            // before, so the order of updates matters. For "ab" against "b" the row goes 0 1, then
            // 1 1, then 2 1, and the answer is 1.
            row[j] = std::min({substitution, row[j - 1] + 1, above + 1});
            diagonal = above;
        }
    }
    return row.back();
}

}  // namespace tavo::PromoDirector
