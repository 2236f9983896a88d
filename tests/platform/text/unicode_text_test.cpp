/*
 * Checks the text helpers against literal inputs and outputs, several of them held in small tables
 * that a loop runs through. The tests share no state, so their order doesn't matter. The inputs
 * lean on what byte-wise code gets wrong: combining marks, letters that grow when their case
 * changes, broken UTF-8 and rounding near a full minute.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/text/format.h"
#include "platform/text/unicode_text.h"

namespace tavo::text {
namespace {

TEST(UnicodeText, CaseAndGraphemes) {
    EXPECT_EQ(lower("\u00C9COLE \u0130"), "\u00E9cole i\u0307");  // full mappings, not the Turkish locale
    EXPECT_EQ(upperFirst("\u00DFtra\u00DFe"), "SStra\u00DFe");
    EXPECT_EQ(upperFirst("e\u0301t\u00E9"), "E\u0301t\u00E9");  // the whole first grapheme
    EXPECT_EQ(upperFirst(""), "");
    // Five code points make three graphemes: the accent joins its e and the skin tone joins the
    // thumb.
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
    // The newline is neither blank nor tab, so trimming stops there and the space before it stays.
    EXPECT_EQ(trimBlanksAndTabs("\t\u00A0 hi \n"), "hi \n");
    EXPECT_EQ(trimWhitespace("\n\t hi \u2028"), "hi");
    // Only spaces split, runs of them give no empty pieces, and the tab stays inside its piece.
    EXPECT_EQ(splitBlanks("  a  b\tc "), (std::vector<std::string>{"a", "b\tc"}));
    std::string t = "Don't stop, GitHub!";
    std::vector<std::string> words;
    for (auto r : wordRanges(t)) words.push_back(t.substr(r.offset, r.length));
    EXPECT_EQ(words, (std::vector<std::string>{"Don't", "stop", "GitHub"}));
    // Broken UTF-8 reads as replacement characters instead of failing.
    EXPECT_EQ(scalars("a\xFF"), (std::u32string{U'a', U'\uFFFD'}));
}

TEST(UnicodeText, TrimPunctuationKeepsInnerMarksAndLetters) {
    // Blanks don't count as punctuation, so " hi " comes back unchanged; a text made only of marks
    // becomes empty.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"\u201CHello,\u201D", "Hello"},
        {"\u00BFqu\u00E9?", "qu\u00E9"},
        {"don't.", "don't"},
        {"...", ""},
        {" hi ", " hi "},
        {"#1!", "1"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(trimPunctuation(in), out) << in;
    EXPECT_EQ(trimIf("xxhixx", [](char32_t c) { return c == U'x'; }), "hi");
}

TEST(UnicodeText, AsciiLowerLeavesOtherBytes) {
    // UTF-8 of \u00C9 is C3 89: neither byte may change, whatever the locale.
    EXPECT_EQ(asciiLower("WAV \u00C9Z"), "wav \u00C9z");
    EXPECT_EQ(asciiLower(std::string("A\xC9", 2)), std::string("a\xC9", 2));
}

TEST(TextClock, WholeMinutesThenRoundedSeconds) {
    struct Case {
        double seconds;
        int decimals;
        std::string text;
    } cases[] = {
        {0, 0, "0:00"},
        {125, 0, "2:05"},
        {3600, 0, "60:00"},
        {75.3, 1, "1:15.3"},
        {9.04, 1, "0:09.0"},
        {59.97, 1, "0:60.0"},
        {-75.3, 1, "-1:-15.3"},
        {-5, 1, "0:-5.0"},
        {61.25, 2, "1:01.25"},
        {119.996, 2, "1:60.00"},
        {6e20, 2, "10000000000000000000:00.00"},
    };
    for (const Case& c : cases) EXPECT_EQ(clock(c.seconds, c.decimals), c.text) << c.seconds << " " << c.decimals;
}

TEST(UnicodeText, PrintableShowsBytesAndControlsAsEscapes) {
    // The stray byte's literal is split in two because the hex escape would otherwise take the d
    // as another digit.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"take \u00e9t\u00e9 \U0001F3B5.json", "take \u00e9t\u00e9 \U0001F3B5.json"},  // valid UTF-8 stays
        {"b\xff"
         "d",
         "b\\xFFd"},                                       // a stray byte
        {"\xe2\x82", "\\xE2\\x82"},                        // a cut sequence
        {"\xc0\xaf", "\\xC0\\xAF"},                        // an overlong form
        {"red\x1b[31mtext\x07", "red\\x1B[31mtext\\x07"},  // escape and bell
        {"one\ntwo\r", "one\\x0Atwo\\x0D"},                // stays one line
        {"\u0085\u009b", "\\u{85}\\u{9B}"},                // C1 controls
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(printable(in), out) << out;
    EXPECT_EQ(printableLines("a\x1b\nb\n\n"), "a\\x1B\nb\n\n");
}

TEST(UnicodeText, DistanceCountsCharacterEdits) {
    struct Case {
        std::string a, b;
        int distance;
    };
    const std::vector<Case> cases{
        {"", "", 0},
        {"", "abc", 3},
        {"abcd", "", 4},
        {"kitten", "sitting", 3},
        {"opnklk", "opnkl", 1},
        {"kprnts", "kbrnts", 1},
        {"flaw", "lawn", 2},
        // Characters, not bytes or code points: a composed and a decomposed é are the same
        // character, and a skin-toned emoji is one character.
        {"caf\u00e9", "cafe\u0301", 0},
        {"\U0001F44D\U0001F3FD", "\U0001F44D", 1},
        {"na\u00efve", "naive", 1},
    };
    for (const auto& c : cases) {
        // Both orders are tried, since the distance must not depend on which text comes first.
        EXPECT_EQ(text::distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        EXPECT_EQ(text::distance(c.b, c.a), c.distance) << c.b << " / " << c.a;
    }
}

}  // namespace
}  // namespace tavo::text
