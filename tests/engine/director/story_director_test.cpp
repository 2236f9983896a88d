/*
 * Runs the story director over a small hand-built take and compares the returned Plan, the prompt
 * sent and the text written to stderr. A fake model supplies a scripted pick or a failure, so each
 * test controls which branch story() takes: the model's pick, a topped-up pick or the rules. The
 * director's switches are process-wide, so they are reloaded after every change of the environment
 * variable and before story() is called. The last tests cover the rules directly and takes with
 * little or no speech.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/director/director.h"
#include "engine/model/switches.h"
#include "fake_language_model.h"
#include "support/log_times.h"
#include "take_builder.h"

namespace tavo::Director {
namespace {

using test::FakeLanguageModel;
using test::TakeBuilder;

bool has(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }

// Six fragments of 2 s each, ids 0 to 5; fragment 3 shows a reveal.
TakeMap sixFragments() {
    TakeBuilder b;
    b.phrase(0, 2, "I wanted faster edits")
        .phrase(3, 5, "so I built a small tool")
        .phrase(6, 8, "it cuts my takes automatically")
        .phrase(9, 11, "and the result looks great")
        .phrase(12, 14, "thanks")
        .phrase(15, 17, "try the tool yourself today.");
    // The reveal at 10 s falls inside the phrase spoken from 9 to 11 s, which makes fragment 3 the
    // natural payoff.
    b.reveal(10, 0.9);
    return b.take;
}

// Only the kept ids and the payoff vary between tests. The fixed texts need tidying on purpose: an
// emoji before the title, a hashtag inside the caption, a hashtag with a space and capitals, and
// an emphasis word, "zebra", that no fragment contains.
Answer storyPick(std::vector<std::int64_t> keep, std::int64_t payoff) {
    StoryPick p;
    p.idea = "A tool that edits for me";
    p.keep = std::move(keep);
    p.payoff = payoff;
    p.emphasis = {"Tool", "edits", "zebra"};
    p.title = "\U0001F680 Faster edits!";
    p.caption = "I built a tool #dev";
    p.hashtags = {"Dev Tools"};
    return p.toAnswer();
}

struct Run {
    Plan plan;
    std::string log;
};

// Clears the director override and reloads the switches first, so a value from the shell or an
// earlier test can't force the rules. Times in the captured log are zeroed, which lets tests
// compare whole lines such as "story in 0.0 s".
Run runStory(const TakeMap& take, FakeLanguageModel& model, Range target,
             const std::optional<std::string>& theme = std::nullopt) {
    unsetenv("TAVOCUT_DIRECTOR");
    useSwitches(Switches::fromEnvironment());
    testing::internal::CaptureStderr();
    Plan p = story(take, target, theme, model);
    return {p, test::withTimesZeroed(testing::internal::GetCapturedStderr())};
}

TEST(StoryDirector, KeepsFragmentsInSpokenOrderWithThePicksTexts) {
    FakeLanguageModel model;
    // Fragment 3 is picked twice and 42 doesn't exist. The log shows the raw pick, while the plan
    // holds 0, 1 and 3 once each: three fragments of 2 s, the 6.0 s of speech logged below.
    model.answer(storyPick({3, 1, 0, 3, 42}, 3));
    auto [p, log] = runStory(sixFragments(), model, {6, 8});

    EXPECT_EQ(p.model, "foundation-models");
    EXPECT_EQ(p.hook, 0);
    EXPECT_EQ(p.body, (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(p.payoff, 3);
    EXPECT_EQ(p.payoffEvent, 10.0);
    EXPECT_EQ(p.title, "Faster edits!");
    EXPECT_EQ(p.caption, "I built a tool");
    EXPECT_EQ(p.hashtags, (std::vector<std::string>{"devtools"}));
    // Fatal on purpose, since the next two lines index the list.
    ASSERT_GE(p.emphasis.size(), 2u);
    EXPECT_EQ(p.emphasis[0], "tool");
    EXPECT_EQ(p.emphasis[1], "edits");
    EXPECT_EQ(p.onScreenHook, "I wanted faster edits");  // stays as assembled

    ASSERT_EQ(model.requests.size(), 1u);
    EXPECT_EQ(model.requests[0].schema, "StoryPick");
    EXPECT_TRUE(
        model.requests[0].prompt.starts_with("The take, fragment by fragment ([id] seconds: text):\n"
                                             "[0] 2.0s: I wanted faster edits\n"));
    EXPECT_TRUE(has(model.requests[0].prompt, "[3] 2.0s: and the result looks great (something appears on screen)\n"));
    // The target of 6 to 8 s reaches the prompt one second shorter at both ends.
    EXPECT_TRUE(has(model.requests[0].prompt, "\nPick the fragments that tell the story in 5 to 7 seconds in total"));
    EXPECT_TRUE(model.instructions[0].starts_with("You edit a creator's raw talking-to-camera take into a short"));
    EXPECT_TRUE(log.starts_with("director: story in 0.0 s: \"A tool that edits for me\"; keep 3,1,0,3,42; payoff 3\n"));
    EXPECT_TRUE(has(log, "director: story: speech 6.0s of 5\u20137s\n"));
}

TEST(StoryDirector, PayoffOutsideTheKeptFragments) {
    // The best payoff (the revealed fragment 3) lies before every kept fragment: it opens the
    // film.
    FakeLanguageModel model;
    // Payoff 99 names no fragment, so the director has to find one itself. The kept ids come in
    // reverse, yet the body has to start with 4.
    model.answer(storyPick({5, 4}, 99));
    auto [p, log] = runStory(sixFragments(), model, {0, 100});
    EXPECT_EQ(p.hook, 3);
    EXPECT_EQ(p.payoff, 3);
    EXPECT_EQ(p.body.front(), 4);
}

TEST(StoryDirector, TopsUpAShortStoryWithTheRichestFragments) {
    FakeLanguageModel model;
    model.answer(storyPick({0, 1}, 1));
    // Lower end 9 s: 4 s kept, then 2 s at a time by content words; "thanks" (one word) never.
    auto [p, log] = runStory(sixFragments(), model, {10, 11});
    // Hook 0 and these four make five fragments, or 10 s. The log line reports 8.0s because [5] is
    // added after that figure is written.
    EXPECT_EQ(p.body, (std::vector<std::int64_t>{1, 2, 3, 5}));
    EXPECT_TRUE(
        has(log, "director: story: added [2] (2.0s); added [3] (2.0s); speech 8.0s of 9\u201310s; added [5]\n"));
    // Past the upper end is allowed while below the lower end.
    FakeLanguageModel again;
    again.answer(storyPick({0, 1}, 1));
    // One second off each end gives 8.9 to 9 s. Four fragments hold 8 s, still too short, so the
    // fifth is added although it brings the total to 10 s.
    auto grown = runStory(sixFragments(), again, {9.9, 10});
    EXPECT_EQ(grown.plan.body, (std::vector<std::int64_t>{1, 2, 3, 5}));
}

TEST(StoryDirector, FallsBackToTheRules) {
    struct Case {
        const char* name;
        std::function<void(FakeLanguageModel&)> setup;
        std::string logged;  // empty: silent
    };
    const std::vector<Case> cases{
        {"one fragment kept",
         [](FakeLanguageModel& m) {
             // The repeated id counts once, which leaves a single fragment, too few for a story.
             m.answer(storyPick({2, 2}, 2));
         },
         ""},
        {"unknown ids",
         [](FakeLanguageModel& m) {
             m.answer(storyPick({40, 41}, 40));
         },
         ""},
        {"unavailable", [](FakeLanguageModel& m) { m.available = false; }, ""},
        {"session error", [](FakeLanguageModel& m) { m.fail("boom"); },
         "director: story: model failed (boom); using the heuristic\n"},
    };
    for (const auto& c : cases) {
        // A new model for each case keeps one case's answer or failure from reaching the next.
        FakeLanguageModel model;
        c.setup(model);
        auto [p, log] = runStory(sixFragments(), model, {25, 35});
        EXPECT_EQ(p.model, "heuristic") << c.name;
        // Silent here means only that the log blames no model failure or unavailability; other
        // director lines may still appear.
        if (c.logged.empty()) {
            EXPECT_FALSE(has(log, "model failed")) << c.name;
            EXPECT_FALSE(has(log, "unavailable")) << c.name;
        } else {
            EXPECT_TRUE(has(log, c.logged)) << c.name << log;
        }
    }
    FakeLanguageModel model;
    // Done by hand because runStory would clear this variable. With the rules forced, nothing may
    // be logged and the model must receive no instructions.
    setenv("TAVOCUT_DIRECTOR", "heuristic", 1);
    useSwitches(Switches::fromEnvironment());
    testing::internal::CaptureStderr();
    Plan p = story(sixFragments(), {25, 35}, std::nullopt, model);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Restored before the remaining checks, so later tests start with the default switches.
    unsetenv("TAVOCUT_DIRECTOR");
    useSwitches(Switches::fromEnvironment());
    EXPECT_EQ(p.model, "heuristic");
    EXPECT_TRUE(model.instructions.empty());
}

TEST(StoryDirector, EmptyThemeStillWritesTheThemeLine) {
    FakeLanguageModel model;
    model.answer(storyPick({0, 1}, 1));
    // An empty theme differs from an absent one: without a theme the prompt begins directly with
    // "The take".
    runStory(sixFragments(), model, {4, 6}, std::string());
    EXPECT_TRUE(
        model.requests[0].prompt.starts_with("What the creator wants this video to be: \n\nThe take, fragment"));
}

TEST(RuleStory, ContentFragmentsWithTheFirstAsHook) {
    Script s(sixFragments(), false);
    Plan p = ruleStory(s, {0, 100});
    EXPECT_EQ(p.hook, 0);
    EXPECT_EQ(p.body, (std::vector<std::int64_t>{1, 2, 3, 5}));  // "thanks" has one content word
    EXPECT_EQ(p.payoff, 3);
    EXPECT_EQ(p.model, "heuristic");
}

TEST(RuleStory, ATakeWithoutContentFragmentsOpensOnItsFirstLine) {
    TakeBuilder b;
    b.phrase(0, 1, "thanks").phrase(2, 3, "bye now").phrase(4, 5, "cheers");
    // The plan must come from the rules even though the system's own model is passed in. No phrase
    // here has enough content words, yet the plan still needs a hook and a payoff.
    Plan p = story(b.take, {25, 35}, std::nullopt, systemLanguageModel());
    EXPECT_EQ(p.hook, 0);
    EXPECT_EQ(p.model, "heuristic");
    EXPECT_TRUE(p.payoff.has_value());

    // With no phrases at all there is nothing to open on, so story() throws, and the message names
    // the take's source.
    TakeBuilder empty;
    empty.take.source = "/takes/silent.mp4";
    try {
        story(empty.take, {25, 35}, std::nullopt, systemLanguageModel());
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.description(), "no usable speech in /takes/silent.mp4");
    }
}

}  // namespace
}  // namespace tavo::Director
