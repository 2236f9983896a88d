#include <gtest/gtest.h>

#include "engine/director/scoring.h"
#include "engine/director/word_tables.h"
#include "take_builder.h"

namespace tavo::Director {
namespace {

using test::TakeBuilder;

Line line(const std::string& text, double speech, std::int64_t id = 0, double start = 0) {
    Line l;
    l.phrases = {id};
    l.text = text;
    l.speech = speech;
    l.start = start;
    l.end = start + speech;
    return l;
}

TEST(WordTables, MembersAndNormalisedLookups) {
    EXPECT_EQ(fillers().size(), 21u);
    EXPECT_EQ(stopwords().size(), 87u);
    EXPECT_EQ(contrarian().size(), 13u);
    EXPECT_EQ(intensifiers().size(), 10u);
    EXPECT_EQ(dependent().size(), 10u);
    EXPECT_TRUE(stopwords().count(norm("I\u2019m")));
    EXPECT_TRUE(contrarian().count(norm("Don't!")));
}

TEST(Words, ContentWordsAndUniqueWords) {
    EXPECT_EQ(contentWords(line("So I'm  shipping  the app, the APP!", 1)),
              (std::vector<std::string>{"shipping", "app", "app"}));
    EXPECT_EQ(uniqueWords({"tools", "tool", "bus", "buses"}), (std::vector<std::string>{"tools", "bus", "buses"}));
    // "gas" is too short to lose its "s".
    EXPECT_EQ(uniqueWords({"app", "apps", "gas", "ga"}), (std::vector<std::string>{"app", "gas", "ga"}));
}

TEST(Scores, HookScore) {
    struct Case {
        std::string text;
        double speech;
        double score;
    };
    const std::vector<Case> cases{
        {"But nobody tells you this?", 2.0, 1.8},
        // contrarian anywhere and first (3), content words fine, speech bonus, −0.15
        {"Never ship on Fridays.", 1.5, 3 + 1 - 0.15},
        // one number bonus however many numbers
        {"Three tools made me 10x faster", 2.0, 2 + 1 - 0.2},
        {"Five tools", 0.7, 2 + 1 - 0.07},
        {"Five tools", 2.6, 2 + 1 - 0.26},
        {"Five tools", 2.61, 2 - 0.261},
        // dependent opener and too few content words
        {"and then it", 1.0, 1 - 3 - 2 - 0.1},
        {"Your best camera trick", 3.0, 1 + 1 - 0.3},
    };
    for (const auto& c : cases) EXPECT_NEAR(hookScore(line(c.text, c.speech)), c.score, 1e-9) << c.text;
}

TEST(Scores, LoopScore) {
    EXPECT_NEAR(loopScore(line("That's it.", 1.3)), 1.0, 1e-9);
    EXPECT_NEAR(loopScore(line("Ship the app", 2.3)), 0.5 * 2 - 1.0, 1e-9);
}

TEST(Scores, PayoffScoreAndBestPayoff) {
    TakeBuilder b;
    b.phrase(0, 2, "Editing took forever.")
        .phrase(3, 5, "Whenever I tried it broke.")
        .phrase(6, 8, "Never again, my friends.")
        .phrase(9, 10, "That's it.");
    Script s(b.take, true);
    ASSERT_EQ(s.lines.size(), 4u);
    // Position = start / 10; "whenever" does not match " never ".
    EXPECT_NEAR(payoffScore(s.lines[0], s), 1.0, 1e-9);
    EXPECT_NEAR(payoffScore(s.lines[1], s), 1.0, 1e-9);        // 0.3 of the way: no position bonus
    EXPECT_NEAR(payoffScore(s.lines[2], s), 2 + 1 + 1, 1e-9);  // marker at the very start
    EXPECT_NEAR(payoffScore(s.lines[3], s), 1 - 2, 1e-9);      // 0.9: too late; no content words
    EXPECT_EQ(bestPayoff(s, {})->id(), 2);
    EXPECT_EQ(bestPayoff(s, {2})->id(), 0);  // equal scores: the earlier
    EXPECT_FALSE(bestPayoff(s, {0, 1, 2, 3}));

    s.lines[3].reveal = TakeEvent{TakeEvent::Kind::reveal, 9.5, std::nullopt, 0.9, std::nullopt};
    EXPECT_NEAR(payoffScore(s.lines[3], s), 3 + 1 - 2, 1e-9);
}

TEST(Scores, PositionUsesSecondsWhenTheScriptIsShorterThanASecond) {
    TakeBuilder b;
    b.phrase(0, 0.2, "Ship apps.").phrase(0.45, 0.6, "Ship tools.").phrase(0.7, 0.9, "Ship code.");
    Script s(b.take, false);
    ASSERT_EQ(s.lines.size(), 3u);
    EXPECT_NEAR(payoffScore(s.lines[0], s), 1, 1e-9);
    EXPECT_NEAR(payoffScore(s.lines[1], s), 2, 1e-9);
    EXPECT_NEAR(payoffScore(s.lines[2], s), 2, 1e-9);
}

TEST(Fit, LineValue) {
    const Line hook = line("Ship weekly", 1, 0);
    const Line a = line("weekly releases matter", 2, 1);  // "weekly" is known from the hook
    const Line p = line("customers notice releases", 3, 2);
    const Line c = line("customers love releases", 0.5, 3);
    const std::vector<Line> body{a, p, c};
    EXPECT_NEAR(lineValue(a, {hook}, body, p), (3.0 + 1) / 2, 1e-9);  // sets up the payoff; "matter" fresh
    EXPECT_NEAR(lineValue(c, {hook}, body, p), (2.0 + 1) / 1, 1e-9);  // follows it; "love" fresh
    EXPECT_NEAR(lineValue(p, {hook}, body, p), 1.0 / 3, 1e-9);        // "notice" fresh
    const Line stale = line("weekly releases", 4, 9);
    EXPECT_NEAR(lineValue(stale, {hook}, {stale, a}, p), 0, 1e-9);  // payoff not in the body
}

// Ten lines of 3 s each with distinct words; line k starts at 3k.
Script tenLines() {
    TakeBuilder b;
    const std::vector<std::string> texts{"alpha bravo charlie",  "delta echo foxtrot",  "golf hotel india",
                                         "juliet kilo lima",     "mike november oscar", "papa quebec romeo",
                                         "sierra tango uniform", "victor whiskey xray", "yankee zulu amber",
                                         "banana cherry date"};
    for (std::size_t k = 0; k < texts.size(); ++k) b.phrase(3.0 * k, 3.0 * k + 3, texts[k]);
    return Script(b.take, false);
}

TEST(Fit, CutsTheLowestValueLinesDownToTheBudget) {
    Script s = tenLines();
    const Line& hook = s.lines[0];
    std::vector<Line> body(s.lines.begin() + 1, s.lines.end());  // 27 s, payoff is line 6
    std::vector<std::string> notes;
    auto fitted = fit(body, {hook}, s.lines[6], s, {15.3, 23.8}, notes);
    // 30 s in all: three lines go; the lines around the payoff are worth more, so the earliest
    // of the rest go first.
    ASSERT_EQ(fitted.size(), 6u);
    EXPECT_EQ(notes, (std::vector<std::string>{"cut [1] (3.0s)", "cut [2] (3.0s)", "cut [3] (3.0s)",
                                               "speech 21.0s of 15\u201324s"}));
    for (const auto& l : fitted) EXPECT_NE(l.id(), 0);
}

TEST(Fit, NeverCutsThePayoffEvenOverBudget) {
    Script s = tenLines();
    std::vector<std::string> notes;
    auto fitted = fit({s.lines[1], s.lines[2]}, {s.lines[0]}, s.lines[1], s, {1, 4}, notes);
    ASSERT_EQ(fitted.size(), 1u);
    EXPECT_EQ(fitted[0].id(), 1);
    EXPECT_EQ(notes.back(), "speech 6.0s of 1\u20134s");
}

TEST(Fit, AddsTheBestUnusedLinesInSpokenOrder) {
    TakeBuilder b;
    b.phrase(0, 2, "Ship weekly now.")              // hook
        .phrase(3, 5, "Customers notice quickly.")  // payoff
        .phrase(6, 7, "Thanks.")                    // one content word: never added
        .phrase(8, 12, "Reviews improve, support tickets drop.")
        .phrase(13, 14, "Weekly shipping wins.");
    Script s(b.take, false);
    std::vector<std::string> notes;
    auto fitted = fit({s.lines[1]}, {s.lines[0]}, s.lines[1], s, {7, 8.4}, notes);
    // Line 3 (value 5/4) comes first but would pass 8.4 s; line 4 (2/1) fits.
    ASSERT_EQ(fitted.size(), 2u);
    EXPECT_EQ(fitted[1].id(), 4);
    EXPECT_EQ(notes, (std::vector<std::string>{"added [4] (1.0s)", "speech 5.0s of 7\u20138s"}));

    notes.clear();
    fitted = fit({s.lines[1]}, {s.lines[0]}, s.lines[1], s, {7, 20}, notes);
    ASSERT_EQ(fitted.size(), 3u);
    EXPECT_EQ(fitted[1].id(), 3);  // inserted at its place in spoken order
    EXPECT_EQ(notes.front(), "added [4] (1.0s)");
}

TEST(Keywords, NounsScoredByLineAndCapitals) {
    TakeBuilder b;
    b.phrase(0, 2, "My camera setup is simple.")
        .phrase(3, 5, "The camera sits on a tripod.")
        .phrase(6, 8, "I post the videos to GitHub and the video to TV.");
    Script s(b.take, false);
    ASSERT_EQ(s.lines.size(), 3u);
    // camera: 3 (hook) + 1; setup 3; tripod 1; videos 1 and video 1; github 1 + capital 1; "TV"
    // has two letters.
    auto words = keywords(s.lines, {s.lines[0]}, b.take);
    EXPECT_EQ(words, (std::vector<std::string>{"camera", "setup", "github", "tripod", "video"}));
}

TEST(Keywords, AtMostSixInAlphabeticalOrderAmongEquals) {
    TakeBuilder b;
    b.phrase(0, 4, "zebra yacht xylophone walrus violin umbrella tiger");
    Script s(b.take, false);
    EXPECT_EQ(keywords(s.lines, {}, b.take),
              (std::vector<std::string>{"tiger", "umbrella", "violin", "walrus", "xylophone", "yacht"}));
}

}  // namespace
}  // namespace tavo::Director
