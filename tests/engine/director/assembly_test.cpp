/*
 * Checks how chosen lines of a script become a plan. The helpers clean, sentence and captionText
 * shape wording; assemble takes the hook, body, payoff and loop lines and derives phrase ids,
 * on-screen texts, caption and hashtags from them. A test builds a take with TakeBuilder, wraps it
 * in a Script that groups phrases into lines, and passes some of those lines on. The logging
 * helper is checked at the end.
 */
#include <gtest/gtest.h>

#include "engine/director/assembly.h"
#include "engine/director/director.h"
#include "take_builder.h"

namespace tavo::Director {
namespace {

using test::TakeBuilder;

// The second argument is the largest number of words, so the long sentence stops after "that".
// Emoji alone give nullopt, while "..." gives an empty string: callers have to handle both.
TEST(Texts, Clean) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"#Ship it, fast!!! \U0001F680\U0001F680", "Ship it, fast!!!"},
        {"so we built a tool that writes tests for you.", "So we built a tool that"},
        {"Done,", "Done"},
        {"...", ""},
        {"\U0001F680 \U0001F389", std::nullopt},
        {"  \u00E9t\u00E9  fini.", "\u00C9t\u00E9 fini"},
        {"\u00DFig deal", "SSig deal"},  // upper-casing may lengthen the first character
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(clean(in, 6), out) << in;
}

// Loose trailing marks such as a comma or ";:" give way to one full stop, while an existing
// question or exclamation mark stays. Empty text stays empty and gets no full stop.
TEST(Texts, Sentence) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"and then, ", "And then."}, {"Why not?", "Why not?"}, {"", ""}, {"\tok;:", "Ok."}, {"wow!", "Wow!"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(sentence(in), out) << in;
}

// Hashtags are dropped and of the two emoji only the first is kept. When nothing remains the
// result is nullopt.
TEST(Texts, CaptionText) {
    EXPECT_EQ(captionText("Built this in a weekend \U0001F680\U0001F389 #buildinpublic #tools"),
              "Built this in a weekend \U0001F680");
    EXPECT_EQ(captionText("#a #b"), std::nullopt);
    EXPECT_EQ(captionText("  \n "), std::nullopt);

    std::string words;
    while (words.size() < 200) words += "word ";
    auto cut = captionText(words);
    ASSERT_TRUE(cut);
    EXPECT_LE(cut->size(), 150u);
    // Ending in "d" shows that the cut fell at the end of a word, with no trailing space.
    EXPECT_EQ(cut->back(), 'd');

    std::string one(200, 'x');
    // A single long word offers no space to cut at, so it is cut at exactly 150 characters.
    EXPECT_EQ(captionText(one), std::string(150, 'x'));
    // Characters are counted as graphemes, not bytes.
    std::string accents;
    for (int i = 0; i < 160; ++i) accents += "e\u0301";
    // An "e" with its combining accent is one character of three bytes, so the limit of 150 comes
    // to 450 bytes.
    EXPECT_EQ(captionText(accents)->size(), 150u * 3);
}

TEST(Assemble, PhraseIdsTextsAndDefaults) {
    TakeBuilder b;
    b.phrase(0, 1, "The thing is").phraseWithId(4, 1.1, 2, "nobody ships on Fridays.");
    b.phraseWithId(8, 3, 5, "We tried it.");
    b.phraseWithId(12, 6, 10, "The camera trick is the secret.");
    b.phraseWithId(20, 11, 12, "So now").phraseWithId(21, 12.1, 13, "we ship daily.");
    b.reveal(7, 0.9);
    Script s(b.take, true);
    // Six phrases make four lines: "The thing is" joins the phrase that completes its sentence,
    // and so does "So now".
    ASSERT_EQ(s.lines.size(), 4u);
    const Line &hook = s.lines[0], &p = s.lines[2], &loop = s.lines[3];
    ASSERT_EQ(hook.phrases, (std::vector<std::int64_t>{0, 4}));
    ASSERT_EQ(loop.phrases, (std::vector<std::int64_t>{20, 21}));

    // The first phrase of the hook line becomes the hook and the rest of that line opens the body.
    // The loop line works the other way round: its last phrase, 21, becomes loopLine, and 20
    // closes the body.
    Plan plan = assemble(s, hook, {s.lines[1], p}, p, loop, "heuristic");
    EXPECT_EQ(plan.hook, 0);
    EXPECT_EQ(plan.body, (std::vector<std::int64_t>{4, 8, 12, 20}));
    EXPECT_EQ(plan.payoff, 12);
    EXPECT_EQ(plan.loopLine, 21);
    // The reveal at 7 s lies within the payoff line, which runs from 6 to 10 s.
    EXPECT_EQ(plan.payoffEvent, 7.0);
    // The hook line has seven words and is cut to six, both on screen and in the title.
    EXPECT_EQ(plan.onScreenHook, "The thing is nobody ships on");
    EXPECT_EQ(plan.title, "The thing is nobody ships on");
    // The payoff takes exactly 4 s, so it joins the caption.
    EXPECT_EQ(plan.caption, "The thing is nobody ships on Fridays. The camera trick is the secret.");
    EXPECT_EQ(plan.model, "heuristic");
    ASSERT_GE(plan.emphasis.size(), 1u);
    EXPECT_EQ(plan.emphasis.front(), "camera");
    // The first three emphasis words, or all of them when there are fewer.
    EXPECT_EQ(plan.hashtags,
              std::vector<std::string>(plan.emphasis.begin(),
                                       plan.emphasis.begin() + std::min<std::size_t>(3, plan.emphasis.size())));

    Plan bare = assemble(s, s.lines[1], {}, s.lines[1], std::nullopt, "heuristic");
    EXPECT_FALSE(bare.loopLine);
    EXPECT_FALSE(bare.payoffEvent);
    EXPECT_TRUE(bare.body.empty());
}

TEST(Assemble, LongPayoffStaysOutOfTheCaption) {
    TakeBuilder b;
    b.phrase(0, 1, "Hashtags #only").phrase(2, 6.01, "this payoff runs a little long");
    Script s(b.take, false);
    // The payoff lasts 4.01 s, just over the 4 s that still entered the caption in the test above.
    Plan plan = assemble(s, s.lines[0], {s.lines[1]}, s.lines[1], std::nullopt, "heuristic");
    EXPECT_EQ(plan.caption, "Hashtags");
    // Phrase text and words get different tags to show which is used: the caption below reads
    // "#more #tags", so the line's text comes from the words.
    b.take.phrases[0].text = "#tag";
    b.take.words[1].text = "#tags";
    b.take.words[0].text = "#more";
    Script t(b.take, false);
    Plan tagged = assemble(t, t.lines[0], {t.lines[1]}, t.lines[1], std::nullopt, "heuristic");
    EXPECT_EQ(tagged.caption, "#more #tags");  // the caption text gives nothing: the hook's text
    // The on-screen text loses the # signs but keeps the words behind them.
    EXPECT_EQ(tagged.onScreenHook, "More tags");
}

// Case and closing punctuation do not count when lines are compared: "it used to take HOURS"
// repeats "It used to take hours." and is left out.
TEST(Assemble, TheCaptionSaysEachLineOnce) {
    TakeBuilder b;
    b.phrase(0, 2, "We shipped the new editor today.").phrase(3, 5, "It used to take hours.");
    b.phrase(20, 22, "it used to take HOURS");  // too late to count as a retake
    Script s(b.take, false);
    ASSERT_EQ(s.lines.size(), 3u);
    // A take of one line is its own hook and payoff; a line said again later is not news either.
    EXPECT_EQ(assemble(s, s.lines[0], {}, s.lines[0], std::nullopt, "heuristic").caption,
              "We shipped the new editor today.");
    EXPECT_EQ(assemble(s, s.lines[1], {s.lines[2]}, s.lines[2], std::nullopt, "heuristic").caption,
              "It used to take hours.");
    EXPECT_EQ(assemble(s, s.lines[0], {s.lines[1]}, s.lines[1], std::nullopt, "heuristic").caption,
              "We shipped the new editor today. It used to take hours.");
    // The rule story of a one-line take picks that line for both.
    TakeBuilder one;
    one.phrase(0, 2.5, "We shipped the new editor today.");
    const Plan plan = ruleStory(Script(one.take, false), {0, 100});
    EXPECT_EQ(plan.payoff, plan.hook);
    EXPECT_EQ(plan.caption, "We shipped the new editor today.");
}

// The caller passes only the message; prefix and line end are added by log. The dash checks that
// characters outside ASCII arrive unchanged.
TEST(Log, OneLineWithThePrefixOnStandardError) {
    testing::internal::CaptureStderr();
    log("hello \u2013 there");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "director: hello \u2013 there\n");
}

}  // namespace
}  // namespace tavo::Director
