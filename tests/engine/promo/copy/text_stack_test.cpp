#include "engine/promo/copy/text_stack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavo {
namespace {

using Drawing::TextStyle;
using Promo::StackRow;

const TextStyle kDark{{"Inter", 80, 300, false}, Drawing::Color::gray(0.1), 0};
const TextStyle kGrey{{"Inter", 60, 300, false}, Drawing::Color::gray(0.4), 0};

double widthOf(const std::string& text, const TextStyle& style) { return Drawing::measureLine(text, style).width; }

std::vector<std::string> texts(const std::vector<StackRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.text);
    return out;
}

TEST(TextStack, WrapsAndBalancesTwoRows) {
    // Six words of equal width, the width holding five: greedy five and one, balanced three and three.
    const std::string six = "wave wave wave wave wave wave";
    const double five = widthOf("wave wave wave wave wave", kDark);
    EXPECT_EQ(texts(Promo::stack({six}, {kDark}, 0, five + 1)),
              (std::vector<std::string>{"wave wave wave", "wave wave wave"}));
    // Two words that do not fit together: a row each, nothing to balance.
    const double one = widthOf("wave", kDark);
    EXPECT_EQ(texts(Promo::stack({"wave wave"}, {kDark}, 0, one + 1)), (std::vector<std::string>{"wave", "wave"}));
    // Three rows stay as the greedy fill made them.
    const double two = widthOf("wave wave", kDark);
    EXPECT_EQ(texts(Promo::stack({"wave wave wave wave wave"}, {kDark}, 0, two + 1)),
              (std::vector<std::string>{"wave wave", "wave wave", "wave"}));
    // A word wider than the width is kept whole on its own row.
    EXPECT_EQ(texts(Promo::stack({"a extraordinarily b"}, {kDark}, 0, one)),
              (std::vector<std::string>{"a", "extraordinarily", "b"}));
    // Uneven words balance to the split with the narrower longer row.
    const auto rows = Promo::stack({"I built my own recording app in a weekend"}, {kDark}, 0, 960);
    ASSERT_EQ(rows.size(), 2u);
    const double longest = std::max(widthOf(rows[0].text, kDark), widthOf(rows[1].text, kDark));
    EXPECT_LT(longest, widthOf("I built my own recording app in a", kDark));
    for (const auto& r : rows) EXPECT_LE(widthOf(r.text, kDark), 960);
}

TEST(TextStack, LinesStylesAndSpaces) {
    const auto rows = Promo::stack({"First  line ", "second", "third is ignored"}, {kDark, kGrey}, -1, 960);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text, "First line");
    EXPECT_EQ(rows[0].style.font.size, 80);
    EXPECT_EQ(rows[1].style.font.size, 60);
    EXPECT_EQ(rows[1].style.color.r, kGrey.color.r);
    for (const auto& r : rows) EXPECT_EQ(r.style.kern, -1);
    // One style serves both lines; a line of spaces gives no row; no lines give none.
    const auto single = Promo::stack({"one", "   ", "two"}, {kGrey}, 0, 960);
    EXPECT_EQ(texts(single), std::vector<std::string>{"one"});
    EXPECT_EQ(Promo::stack({"one", "two"}, {kGrey}, 0, 960).at(1).style.font.size, 60);
    EXPECT_TRUE(Promo::stack({}, {kDark}, 0, 960).empty());
    // Negative kerning makes a row narrower than without.
    EXPECT_LT(Drawing::measureLine("kerning", {kDark.font, kDark.color, -2}).width, widthOf("kerning", kDark));
}

TEST(TextStack, ShrinksFromFiveRows) {
    const double two = widthOf("wave wave", kDark) + 1;
    // Three and two rows: every font at 4/5 of its size.
    const auto five = Promo::stack({"wave wave wave wave wave", "wave wave wave"}, {kDark, kGrey}, 0, two);
    ASSERT_EQ(five.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(five[i].style.font.size, (i < 3 ? 80 : 60) * 4.0 / 5) << i;
    // Four rows keep their sizes.
    const auto four = Promo::stack({"wave wave wave", "wave wave wave"}, {kDark, kGrey}, 0, two);
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(four[0].style.font.size, 80);
    EXPECT_EQ(four[3].style.font.size, 60);
}

TEST(TextStack, TooManyRowsShrinkThenEndWithAnEllipsis) {
    std::string words;
    for (int i = 0; i < 60; ++i) words += "headline" + std::to_string(i) + " ";
    const auto rows = Promo::stack({words, "second line"}, {kDark, kGrey}, -1, 960);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(Promo::kMostRows));
    for (const auto& r : rows) {
        EXPECT_DOUBLE_EQ(r.style.font.size, 80 * 4.0 / Promo::kMostRows);
        EXPECT_LE(Drawing::measureLine(r.text, r.style).width, 960) << r.text;
    }
    const std::string& last = rows.back().text;
    EXPECT_EQ(last.substr(last.size() - 3), "\u2026");
    // Seven rows of two words at full size are five rows of three once set smaller: no ellipsis.
    TextStyle small = kDark;
    small.font.size = 80 * 4.0 / Promo::kMostRows;
    const double three = widthOf("wave wave wave", small) + 1;
    std::string thirteen = "wave";
    for (int i = 1; i < 13; ++i) thirteen += " wave";
    const auto refit = Promo::stack({thirteen}, {kDark}, 0, three);
    EXPECT_EQ(texts(refit), (std::vector<std::string>{"wave wave wave", "wave wave wave", "wave wave wave",
                                                      "wave wave wave", "wave"}));
}

}  // namespace
}  // namespace tavo
