#include <gtest/gtest.h>

#include <sstream>

#include "engine/solver/solver_detail.h"
#include "solver_fixtures.h"

namespace tavo {
namespace {

// Builds the arguments of Solver::captions around a take of even words (0.3 s long, 0.35 s
// apart unless a pause is given) and segments cut from it.
struct Reel {
    TakeMap take;
    std::vector<Solver::Segment> segments;
    std::vector<bool> opens;
    std::vector<double> voice;
    std::vector<double> shots{0};
    double end = 30;
    Plan plan;
    std::optional<double> drop;
    std::optional<Span> gap;
    double fps = 30;

    // Adds a segment of the words of `text`, placed at reel time `at`.
    Solver::Segment& add(const std::string& text, double at, bool open = true, double pause = 0.05) {
        double t = take.words.empty() ? 1.0 : take.words.back().end + 1.0;
        Solver::Segment s;
        s.phrases = {static_cast<std::int64_t>(segments.size())};
        std::istringstream in(text);
        std::string w;
        while (in >> w) {
            s.words.push_back(static_cast<std::int64_t>(take.words.size()));
            take.words.push_back({w, t, t + 0.3, 1});
            t += 0.3 + pause;
        }
        s.first = take.words[static_cast<std::size_t>(s.words.front())].start;
        s.last = take.words.back().end;
        segments.push_back(s);
        opens.push_back(open);
        voice.push_back(at);
        return segments.back();
    }

    std::vector<Caption> run() const {
        return Solver::captions(segments, opens, voice, shots, end, take, plan, drop, gap, 0.5, fps);
    }
};

std::vector<std::string> texts(const std::vector<Caption>& captions, Caption::Style style = Caption::Style::line) {
    std::vector<std::string> out;
    for (const auto& c : captions)
        if (c.style == style) out.push_back(c.text);
    return out;
}

TEST(SolverCaptions, LinesPreferThreeOrFourWordsAndBreakWhereSpeechDoes) {
    struct Case {
        const char* words;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        // 4 + 3 costs the same as 3 + 4, but the longer last line wins; 5 + 2 would cost 0.7.
        {"alpha bravo charlie delta echo foxtrot golf", {"alpha bravo charlie", "delta echo foxtrot golf"}},
        {"alpha bravo charlie delta, echo foxtrot golf", {"alpha bravo charlie delta", "echo foxtrot golf"}},
        // A break just before "because" is worth moving the line end for.
        {"alpha bravo charlie delta because foxtrot golf", {"alpha bravo charlie delta", "because foxtrot golf"}},
        // A line does not end on "the" if it can be helped.
        {"alpha bravo charlie delta echo foxtrot", {"alpha bravo charlie", "delta echo foxtrot"}},
        {"alpha bravo the delta echo foxtrot", {"alpha bravo", "the delta echo foxtrot"}},
        {"alone", {"alone"}},
        {"one two three four five six seven eight nine ten eleven twelve",
         {"one two three four", "five six seven eight", "nine ten eleven twelve"}},
    };
    for (const auto& c : cases) {
        Reel reel;
        reel.add(c.words, 0.5, false);
        EXPECT_EQ(texts(reel.run()), c.lines) << c.words;
    }
}

TEST(SolverCaptions, PausesAndTheLengthOfALineMoveTheBreaks) {
    Reel paused;
    paused.add("alpha bravo", 0.5, false, 0.05);
    paused.take.words.push_back(
        {"charlie", paused.take.words.back().end + 0.25, paused.take.words.back().end + 0.55, 1});
    // A 0.25 s pause after "bravo" is worth a short first line.
    for (const char* w : {"delta", "echo", "foxtrot"}) {
        const double t = paused.take.words.back().end + 0.05;
        paused.take.words.push_back({w, t, t + 0.3, 1});
    }
    auto& seg = paused.segments.back();
    seg.words = {0, 1, 2, 3, 4, 5};
    seg.last = paused.take.words.back().end;
    EXPECT_EQ(texts(paused.run()), (std::vector<std::string>{"alpha bravo", "charlie delta echo foxtrot"}));

    // Four slow words last over 2.5 s, so they are split even at the segment's end.
    Reel slow;
    slow.add("alpha bravo charlie delta", 0.5, false, 0.6);
    EXPECT_EQ(texts(slow.run()), (std::vector<std::string>{"alpha bravo", "charlie delta"}));
}

TEST(SolverCaptions, TextKeepsItsQuestionMarksAndCapitalisesSentenceOpenings) {
    Reel reel;
    reel.add("Hello, world.", 0.5, true);
    reel.add("Really?", 5.0, true);
    reel.add("hello there friend. and then more", 8.0, false);
    reel.add("tools rock", 12.0, true);
    EXPECT_EQ(texts(reel.run()), (std::vector<std::string>{"Hello, world", "Really?", "hello there friend",
                                                           "And then more", "Tools rock"}));
}

TEST(SolverCaptions, LinesAreTimedToTheirWordsAndCloseSmallGaps) {
    Reel reel;
    reel.add("first", 0.05);  // its line would start before 0
    reel.add("second", 1.0);  // 2 frames early: 0.9333
    reel.add("third", 1.75);
    reel.add("fourth", 3.0);
    const auto captions = reel.run();
    ASSERT_EQ(captions.size(), 4u);
    EXPECT_EQ(captions[0].start, 0.0);
    EXPECT_NEAR(captions[1].start, 1.0 - 2 / 30.0, 1e-9);
    // "second" ends at 1.0 + 0.3 + 0.3 = 1.6; "third" starts at 1.75 − 2/30 ≈ 1.683: joined.
    EXPECT_DOUBLE_EQ(captions[1].end, captions[2].start);
    // "third" ends at 2.35; "fourth" starts at 2.933: more than 0.25 s later, left apart.
    EXPECT_NEAR(captions[2].end, 2.35, 1e-9);

    Reel clipped;
    clipped.add("last word", 1.0);
    clipped.end = 1.5;
    EXPECT_EQ(clipped.run().back().end, 1.5);
}

TEST(SolverCaptions, EmphasisMatchesWordStems) {
    Reel reel;
    reel.plan.emphasis = {"tools", "bus"};
    reel.add("my tool, your Tools and the bus or buses", 0.5, false);
    std::vector<std::string> marked;
    for (const auto& c : reel.run())
        for (const auto& e : c.emphasis) marked.push_back(e);
    EXPECT_EQ(marked, (std::vector<std::string>{"tool", "Tools", "bus"}));
}

TEST(SolverCaptions, TheHookCoversTheOpeningSeconds) {
    struct Case {
        const char* name;
        const char* opening;
        std::vector<double> shots;
        double end;
        double hookEnd;
    };
    const std::vector<Case> cases{
        {"short opening", "hi", {0}, 30, 2.0},  // 0.3 s of speech + 0.2, raised to 2
        {"long opening", "one two three four five six seven eight nine ten eleven twelve", {0}, 30, 3.0},
        {"shot inside the window", "hi", {0, 1.5, 2.4, 2.9}, 30, 2.4},
        {"short reel", "hi", {0}, 1.5, 1.5},
    };
    for (const auto& c : cases) {
        Reel reel;
        reel.plan.onScreenHook = "Watch this";
        reel.add(c.opening, 0);
        reel.shots = c.shots;
        reel.end = c.end;
        const auto captions = reel.run();
        const auto hook = std::find_if(captions.begin(), captions.end(),
                                       [](const Caption& x) { return x.style == Caption::Style::hook; });
        ASSERT_NE(hook, captions.end()) << c.name;
        EXPECT_EQ(hook->text, "Watch this");
        EXPECT_EQ(hook->start, 0);
        EXPECT_NEAR(hook->end, c.hookEnd, 1e-9) << c.name;
        EXPECT_TRUE(hook->emphasis.empty());
    }
    Reel none;
    none.plan.onScreenHook = "";
    none.add("hi there", 0);
    EXPECT_TRUE(texts(none.run(), Caption::Style::hook).empty());
}

TEST(SolverCaptions, AHookThatRepeatsTheOpeningReplacesTheLinesUnderIt) {
    struct Case {
        const char* hook;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        // All three words are said: the opening lines end too soon under the hook (2.95 s) and
        // go; the next line outlasts it by 0.4 s and starts when it ends.
        {"Stop writing tests!", {"we ship"}},
        // One word of three is said: the lines stay.
        {"Stop eating pizza!", {"stop writing tests", "By hand every single day", "we ship"}},
    };
    for (const auto& c : cases) {
        Reel reel;
        reel.plan.onScreenHook = c.hook;
        reel.add("stop writing tests. by hand every single day", 0, false);
        reel.add("we ship", 2.5, false);
        const auto captions = reel.run();
        EXPECT_EQ(texts(captions), c.lines) << c.hook;
        if (c.lines.size() == 1) {
            EXPECT_NEAR(captions.back().start, 2.95, 1e-9);
        }
    }
}

TEST(SolverCaptions, ThePayoffWordLandsOnTheDrop) {
    struct Case {
        const char* name;
        std::vector<std::string> emphasis;
        std::optional<Span> gap;
        const char* word;
        double start, end;
        std::size_t lines;
    };
    const std::vector<Case> cases{
        {"emphasis word", {"magic"}, std::nullopt, "Magic", 10.0, 11.0, 0},
        {"longest content word", {}, std::nullopt, "Everything", 10.0, 11.0, 0},
        {"in the gap", {}, Span{9.5, 10.0}, "Everything", 9.5, 10.0, 1},
    };
    for (const auto& c : cases) {
        Reel reel;
        reel.plan.emphasis = c.emphasis;
        reel.add("it's everything, magic.", 10.0).moment = 0.0;
        reel.drop = 10.0;
        reel.gap = c.gap;
        const auto captions = reel.run();
        const auto titles = texts(captions, Caption::Style::title);
        ASSERT_EQ(titles.size(), 1u) << c.name;
        EXPECT_EQ(titles[0], c.word) << c.name;
        for (const auto& x : captions)
            if (x.style == Caption::Style::title) {
                EXPECT_NEAR(x.start, c.start, 1e-9) << c.name;
                EXPECT_NEAR(x.end, c.end, 1e-9) << c.name;
            }
        // Without a gap the word replaces the line it overlaps (the line ends too soon after it).
        EXPECT_EQ(texts(captions).size(), c.lines) << c.name;
        EXPECT_TRUE(std::is_sorted(captions.begin(), captions.end(),
                                   [](const Caption& a, const Caption& b) { return a.start < b.start; }));
    }

    Reel noDrop;
    noDrop.add("it's everything", 10.0).moment = 0.0;
    EXPECT_TRUE(texts(noDrop.run(), Caption::Style::title).empty());
    Reel noPayoff;
    noPayoff.add("it's everything", 10.0);
    noPayoff.drop = 10.0;
    EXPECT_TRUE(texts(noPayoff.run(), Caption::Style::title).empty());
}

}  // namespace
}  // namespace tavo
