#include <gtest/gtest.h>

#include "platform/text/unicode_text.h"

namespace tavo::text {
namespace {

TEST(UnicodeText, CaseAndGraphemes) {
    EXPECT_EQ(lower("\u00C9COLE \u0130"), "\u00E9cole i\u0307");  // full mappings, not the Turkish locale
    EXPECT_EQ(upperFirst("\u00DFtra\u00DFe"), "SStra\u00DFe");
    EXPECT_EQ(upperFirst("e\u0301t\u00E9"), "E\u0301t\u00E9");  // the whole first grapheme
    EXPECT_EQ(upperFirst(""), "");
    EXPECT_EQ(graphemeCount("e\u0301\U0001F44D\U0001F3FD!"), 3u);
    EXPECT_EQ(graphemes("ab").size(), 2u);
}

TEST(UnicodeText, Properties) {
    EXPECT_TRUE(isEmojiPresentation(U'\U0001F680'));
    EXPECT_FALSE(isEmojiPresentation(U'\u2764'));  // text presentation by default
    EXPECT_FALSE(isEmojiPresentation(U'#'));
    EXPECT_TRUE(isLetterOrMark(U'\u0301'));
    EXPECT_TRUE(isDecimalDigit(U'\u0663'));
    EXPECT_FALSE(isDecimalDigit(U'\u00BD'));
    EXPECT_TRUE(hasNumericValue(U'\u00BD'));
    EXPECT_TRUE(isUppercase(U'H'));
    EXPECT_FALSE(isUppercase(U'h'));
}

TEST(UnicodeText, TrimSplitAndWords) {
    EXPECT_EQ(trimBlanksAndTabs("\t\u00A0 hi \n"), "hi \n");
    EXPECT_EQ(trimWhitespace("\n\t hi \u2028"), "hi");
    EXPECT_EQ(splitBlanks("  a  b\tc "), (std::vector<std::string>{"a", "b\tc"}));
    std::string t = "Don't stop, GitHub!";
    std::vector<std::string> words;
    for (auto r : wordRanges(t)) words.push_back(t.substr(r.offset, r.length));
    EXPECT_EQ(words, (std::vector<std::string>{"Don't", "stop", "GitHub"}));
    // Broken UTF-8 reads as replacement characters instead of failing.
    EXPECT_EQ(scalars("a\xFF"), (std::u32string{U'a', U'\uFFFD'}));
}

}  // namespace
}  // namespace tavo::text
