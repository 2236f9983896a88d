/*
 * Covers the correction pass that needs no language model: it compares windows of neighbouring
 * words with the vocabulary by sound and replaces those that match a term closely enough. The
 * result is a new take, and the replacements go to standard error on one line. The first two tests
 * run the whole pass, on texts and then on times and phrase ranges. The last one calls the two
 * window checks directly, which keep the pass from rewriting a term that is already there or a
 * window that is merely close.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/corrector/corrector.h"
#include "take_fixture.h"

namespace tavo {
namespace {

using test::PhraseWords;

TEST(CorrectorSoundAlikes, ReplacesWindowsThatSoundLikeATerm) {
    struct Case {
        std::string name;
        std::vector<std::string> vocabulary;
        std::vector<PhraseWords> phrases;
        std::string words;  // after the pass
        // Empty when nothing was replaced: this pass then writes no line at all, unlike
        // Corrector::fix, which logs 0 of 0. The heard side keeps its punctuation ("open clock,")
        // while the term is shown as the vocabulary has it.
        std::string log;
    };
    // The order of the vocabulary does not decide. "Postgres" is listed first, yet "postgres
    // sequel" becomes "PostgreSQL"; were the short term handled first, "sequel" could be left
    // behind.
    const std::vector<Case> cases{
        {"same key",
         {"JSON"},
         {{0, {"I", "saved", "the", "jason", "file."}}},
         "I saved the JSON file.",
         "director: corrector: sounds like the theme: jason \u2192 JSON\n"},
        {"two words become one, punctuation kept",
         {"OpenClaw"},
         {{0, {"we", "built", "open", "clock,", "today"}}},
         "we built OpenClaw, today",
         "director: corrector: sounds like the theme: open clock, \u2192 OpenClaw\n"},
        {"already said over two words",
         {"OpenClaw"},
         {{0, {"we", "built", "open", "claw", "today"}}},
         "we built open claw today",
         ""},
        {"close but not anchored", {"GitHub"}, {{0, {"push", "it", "to", "get", "hub"}}}, "push it to get hub", ""},
        {"keys of two characters are never used", {"AI", "Go"}, {{0, {"an", "eye", "goes"}}}, "an eye goes", ""},
        {"inside one sentence",
         {"CubeControl"},
         {{0, {"the", "Qube", "Control", "panel"}}},
         "the CubeControl panel",
         "director: corrector: sounds like the theme: Qube Control \u2192 CubeControl\n"},
        {"never across a sentence end",
         {"CubeControl"},
         {{0, {"the", "Qube.", "Control", "panel"}}},
         "the Qube. Control panel",
         ""},
        {"never across phrases",
         {"CubeControl"},
         {{0, {"the", "Qube"}}, {1, {"Control", "panel"}}},
         "the Qube Control panel",
         ""},
        {"longest term first; its words are then already said",
         {"Postgres", "PostgreSQL"},
         {{0, {"we", "run", "postgres", "sequel", "now"}}},
         "we run PostgreSQL now",
         "director: corrector: sounds like the theme: postgres sequel \u2192 PostgreSQL\n"},
        {"every occurrence, scanning on past each",
         {"JSON"},
         {{0, {"jason", "and", "jason"}}},
         "JSON and JSON",
         "director: corrector: sounds like the theme: jason \u2192 JSON; jason \u2192 JSON\n"},
        {"empty take", {"JSON"}, {}, "", ""},
    };
    for (const auto& c : cases) {
        TakeMap take = test::takeOf(c.phrases);
        testing::internal::CaptureStderr();
        TakeMap out = Corrector::soundAlikes(take, c.vocabulary);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log) << c.name;
        EXPECT_EQ(test::wordTexts(out), c.words) << c.name;
        test::expectConsistent(out);
        // Building the take again gives an untouched reference to hold the input against.
        EXPECT_EQ(test::wordTexts(take), test::wordTexts(test::takeOf(c.phrases))) << c.name << ": input changed";
    }
}

TEST(CorrectorSoundAlikes, SharesTheWindowSpanAndKeepsPhrasesWhole) {
    TakeMap take = test::takeOf({{4, {"so"}}, {5, {"we", "built", "open", "clock,", "today"}}, {6, {"done"}}});
    testing::internal::CaptureStderr();
    TakeMap out = Corrector::soundAlikes(take, {"OpenClaw"});
    // The text is dropped; capturing it only keeps the log line out of the test output.
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(out.words.size(), 6u);
    EXPECT_EQ(out.words[3].text, "OpenClaw,");
    // The new word covers both old ones, from the start of "open" at 1.5 s to the end of "clock,"
    // at 2.5 s.
    EXPECT_DOUBLE_EQ(out.words[3].start, take.words[3].start);
    EXPECT_DOUBLE_EQ(out.words[3].end, take.words[4].end);
    EXPECT_EQ(out.words[3].confidence, 1.0);
    EXPECT_EQ(out.phrases[1].words, (IndexRange{1, 5}));
    EXPECT_EQ(out.phrases[1].text, "we built OpenClaw, today");
    // Two words became one earlier in the take, so this phrase moves from {6, 7} to {5, 6}
    // although its own word is unchanged.
    EXPECT_EQ(out.phrases[2].words, (IndexRange{5, 6}));
}

// alreadySaid goes by letters and is content when the window contains the term, so "the
// PostgreSQL" already says "Postgres".
TEST(CorrectorSoundAlikes, WindowChecks) {
    EXPECT_TRUE(Corrector::alreadySaid("open claw", "OpenClaw"));
    EXPECT_TRUE(Corrector::alreadySaid("Postgres", "postgres"));
    EXPECT_TRUE(Corrector::alreadySaid("the PostgreSQL", "Postgres"));
    EXPECT_FALSE(Corrector::alreadySaid("open clock", "OpenClaw"));
    EXPECT_TRUE(Corrector::anchored("open clock", "OpenClaw"));
    // The sound keys jtub and jtb are only one letter apart, so closeness alone would let this
    // window through; the anchor check is what stops it.
    EXPECT_FALSE(Corrector::anchored("get hub", "GitHub"));
    EXPECT_FALSE(Corrector::anchored("op en", "OpenClaw"));
}

}  // namespace
}  // namespace tavo
