/*
 * Runs the solver from end to end on small made-up takes, songs and plans, and checks the edit,
 * the refusal text and the logged lines. The solver cases go through one helper, which turns a
 * Solver::Failure into text and stderr into a list of lines, so a test can compare exact messages
 * and their order. The wording and rounding of those messages are therefore part of what is
 * tested. The last test leaves the solver out and checks how SolveOptions is written to JSON and
 * read back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "engine/model/json.h"
#include "engine/solver/solver.h"
#include "solver_fixtures.h"

namespace tavo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Runs the solver and keeps what it logged.
struct Outcome {
    // Empty when the solver refused; failure then holds the reason.
    std::optional<Edit> edit;
    std::string failure;
    std::vector<std::string> log;
};

// Only Solver::Failure is turned into an outcome; another exception type would leave this helper.
Outcome solve(const TakeMap& take, const SongMap& song, const Plan& plan, const SolveOptions& options = {}) {
    Outcome run;
    testing::internal::CaptureStderr();
    try {
        run.edit = Solver::solve(take, song, plan, options);
    } catch (const Solver::Failure& f) {
        run.failure = f.description();
    }
    // Reading the captured text also ends the capture, so this comes after the try block and runs
    // for an edit and a refusal alike. The next call can then start a capture of its own.
    std::istringstream lines(testing::internal::GetCapturedStderr());
    for (std::string line; std::getline(lines, line);) run.log.push_back(line);
    return run;
}

// Phrases of four words (0.5 s long, 0.25 s apart) one second apart, so every time is exact.
// Phrases 4 and 5 follow each other closely and form one segment of 3.24 s.
TakeMap evenTake() {
    TakeMap take;
    take.source = "/takes/even.mp4";
    take.fps = 30;
    double t = 1.0;
    // Appends one phrase at t and moves t to the start of the next. Only the last word's length
    // can differ, which lets phrase 5 be a single word of 0.99 s.
    auto phrase = [&](std::int64_t id, int words, double lastWord, double pauseAfter) {
        Phrase p;
        p.id = id;
        p.words.lower = static_cast<std::int64_t>(take.words.size());
        p.start = t;
        for (int i = 0; i < words; ++i) {
            const double len = i + 1 == words ? lastWord : 0.5;
            take.words.push_back({"word", t, t + len, 1});
            t += len + 0.25;
        }
        // Takes back the gap added after the last word, so the phrase ends with its speech: phrase
        // 0 runs from 1.0 to 3.75, and phrase 1 starts at 4.75.
        t -= 0.25;
        p.end = t;
        // The word range is half open: upper is one past the phrase's last word.
        p.words.upper = static_cast<std::int64_t>(take.words.size());
        take.phrases.push_back(p);
        t += pauseAfter;
    };
    for (std::int64_t id = 0; id < 4; ++id) phrase(id, 4, 0.5, 1.0);
    // Phrase 4 lasts 2.0 s, then 0.25 s of pause and 0.99 s of phrase 5 make the 3.24 s, longer
    // than the 2.75 s of the others.
    phrase(4, 3, 0.5, 0.25);
    phrase(5, 1, 0.99, 1.0);
    phrase(6, 4, 0.5, 1.0);
    take.duration = t;
    return take;
}

// Song and plan are both unusable here, so the message shows which check comes first. The empty
// log shows that no layout was tried.
TEST(SolverEntry, ASongWithoutFourBarsIsRefusedFirst) {
    SongMap song = test::makeSong(120, 3);
    Plan plan;
    plan.hook = 1234;  // not a phrase of the take either
    const Outcome run = solve(test::makeTake(test::sampleSpec()), song, plan);
    EXPECT_EQ(run.failure, "the song has no usable bar grid");
    EXPECT_TRUE(run.log.empty());
}

// The six segments hold 5 × 2.75 + 3.24 = 16.99 s of speech, over the 15 s limit. Without phrases
// 4 and 5, 13.75 s remain and still no layout fits; without phrase 1 as well, 11 s do. Phrases 1,
// 2, 3 and 6 are equally long, so the earliest goes.
TEST(SolverEntry, OptionalSegmentsAreDroppedLongestAndEarliestFirstUntilTheReelFits) {
    Plan plan;
    plan.hook = 0;
    plan.body = {1, 2, 3, 4, 5, 6};
    SolveOptions options;
    options.minSeconds = 8;
    options.maxSeconds = 15;
    const Outcome run = solve(evenTake(), test::makeSong(120, 30), plan, options);
    ASSERT_TRUE(run.edit) << run.failure;
    ASSERT_EQ(run.log.size(), 6u);
    // The plan has no payoff, so only tier 2 has layouts. The song's 30 bars give eight section
    // starts, of which six are used.
    EXPECT_EQ(run.log[0], "solver: tier 2: none of 6 layouts fit");
    EXPECT_EQ(run.log[1], "solver: no fit; dropping phrases 4,5 (3.2 s)");
    EXPECT_EQ(run.log[2], "solver: tier 2: none of 6 layouts fit");
    EXPECT_EQ(run.log[3], "solver: no fit; dropping phrases 1 (2.8 s)");
    EXPECT_EQ(run.log[4], "solver: tier 2: 6/6 layouts fit");
    EXPECT_THAT(run.log[5], StartsWith("solver: free: song from 0.00, no drop \u2014 cost "));
    // The hook and phrases 2, 3 and 6 are left.
    EXPECT_EQ(run.edit->voice.size(), 4u);
    EXPECT_LE(run.edit->duration, 15.0);
}

// The 80 words take 0.5 s each with their gaps, less the gap after the last: 39.9 s. The hook is
// the only segment, so there is nothing optional to give up.
TEST(SolverEntry, CoreSegmentsAreNeverDropped) {
    test::TakeSpec spec;
    std::string words;
    for (int i = 0; i < 80; ++i) words += "word ";
    spec.phrases = {words};  // 40 s of speech in the hook alone
    const TakeMap take = test::makeTake(spec);
    Plan plan;
    plan.hook = 0;
    const Outcome run = solve(take, test::sampleSong(), plan);
    EXPECT_EQ(run.failure, "can't fit 39.9 s of speech into 18\u201330 s on this song's grid");
    for (const auto& line : run.log) EXPECT_THAT(line, Not(HasSubstr("dropping")));
}

TEST(SolverEntry, APlanOfOnlyFillersCannotFit) {
    test::TakeSpec spec;
    spec.phrases = {"Um, so.", "Okay um."};
    // The take lasts 13.1 s, above the 9 s that an 18 s reel needs, so the refusal comes from the
    // missing speech and not from the take's length.
    spec.tail = 10;  // a take long enough for a reel, only without anything said
    Plan plan;
    plan.hook = 0;
    plan.body = {1};
    const Outcome run = solve(test::makeTake(spec), test::sampleSong(), plan);
    EXPECT_EQ(run.failure, "can't fit 0.0 s of speech into 18\u201330 s on this song's grid");
}

// A take shorter than half the shortest reel would leave most of the reel on its last picture,
// held: it is refused with a line that says so, whatever the plan; a longer one, or a shorter
// shortest reel, fits.
TEST(SolverEntry, ATakeTooShortForAnyReelIsRefused) {
    // Eight words take 3.9 s; with the lead and tail the take lasts 4.6 s.
    test::TakeSpec spec;
    spec.phrases = {"This is how I edit my videos now."};
    spec.lead = 0.4;
    spec.tail = 0.3;
    const TakeMap shortTake = test::makeTake(spec);
    ASSERT_LT(shortTake.duration, 5.0);
    Plan plan;
    plan.hook = 0;
    const Outcome refused = solve(shortTake, test::sampleSong(), plan);
    EXPECT_FALSE(refused.edit);
    char lasts[32];
    std::snprintf(lasts, sizeof lasts, "%.1f", shortTake.duration);
    EXPECT_EQ(refused.failure, "the take lasts " + std::string(lasts) +
                                   " s, too short for any reel: a reel of at least 18 s needs 9.0 s of take");
    EXPECT_TRUE(refused.log.empty());

    SolveOptions shorter;
    // Half of 6 s is 3 s, which the 4.6 s take passes, yet the reel is still longer than the take
    // and needs a held picture.
    shorter.minSeconds = 6;
    shorter.maxSeconds = 12;
    const Outcome fits = solve(shortTake, test::makeSong(120, 30), plan, shorter);
    ASSERT_TRUE(fits.edit) << fits.failure;
    // What runs past the take holds its last usable picture.
    const double lastUsable = shortTake.duration - 1 / shortTake.fps;
    for (const Clip& c : fits.edit->picture) EXPECT_LE(c.src.end, lastUsable + 1e-9) << c.at;
}

TEST(SolverEntry, UnusableFrameRatesAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN compares false with everything, so a plain test for too low or too high would let it
    // through.
    for (double fps : {nan, inf, 0.0, -30.0, 1e9}) {
        SolveOptions options;
        options.fps = fps;
        const Outcome run = solve(test::makeTake(test::sampleSpec()), test::sampleSong(), test::samplePlan(), options);
        EXPECT_THAT(run.failure, StartsWith("the frame rate must be above 0 and at most 1000 fps")) << fps;
        EXPECT_FALSE(run.edit);
    }
    SolveOptions wide;
    wide.maxSeconds = inf;
    EXPECT_THAT(solve(test::makeTake(test::sampleSpec()), test::sampleSong(), test::samplePlan(), wide).failure,
                HasSubstr("is not usable"));
}

TEST(SolverEntry, TheSampleReelLandsItsPayoffOnTheDrop) {
    const TakeMap take = test::makeTake(test::sampleSpec());
    const Outcome run = solve(take, test::sampleSong(), test::samplePlan());
    ASSERT_TRUE(run.edit) << run.failure;
    const Edit& edit = *run.edit;
    ASSERT_FALSE(run.log.empty());
    EXPECT_THAT(run.log.front(), StartsWith("solver: tier 0: "));
    EXPECT_THAT(run.log.back(), HasSubstr("drop 24.00 (score 0.80)"));
    EXPECT_GE(edit.duration, 18 - 0.01);
    EXPECT_LE(edit.duration, 30 + 0.01);
    // Checked before the drop is dereferenced below.
    ASSERT_TRUE(edit.drop);
    // One clip for each of the five phrases, in plan order, which puts the payoff at index 3.
    EXPECT_EQ(edit.voice.size(), 5u);
    // The payoff, "Watch what happens next.", starts on the drop after the song's break.
    const Clip& payoff = edit.voice[3];
    const auto watch =
        std::find_if(take.words.begin(), take.words.end(), [](const Word& w) { return w.text == "Watch"; });
    // Moves the word from take time to reel time: its distance from the clip's source start is
    // added to the clip's place on the reel.
    const double payoffWord = payoff.at + (watch->start - payoff.src.start);
    // Two frames at 30 fps are allowed, about 0.067 s.
    EXPECT_NEAR(payoffWord, *edit.drop, 2 / 30.0);
    // A picture clip must begin one frame ahead of the drop.
    EXPECT_TRUE(std::any_of(edit.picture.begin(), edit.picture.end(),
                            [&](const Clip& c) { return std::abs(c.at - (*edit.drop - 1 / 30.0)) < 1e-6; }));
    EXPECT_EQ(edit.style, "keynote");
    EXPECT_FALSE(edit.captions.empty());
    EXPECT_THAT(Solver::report(edit, take), HasSubstr("\u25c6 DROP"));
}

TEST(SolveOptions, DocumentsCarryEveryFieldAndDropAtOnlyWhenSet) {
    SolveOptions options;
    const std::string text = json::toText(options);
    EXPECT_THAT(text, Not(HasSubstr("dropAt")));
    const auto back = json::fromText<SolveOptions>(text);
    EXPECT_FALSE(back.dropAt);
    EXPECT_EQ(back.route, Route::free);
    EXPECT_EQ(back.fps, 30);
    EXPECT_EQ(back.style, "keynote");

    options.route = Route::api;
    options.dropAt = 12.5;
    const auto again = json::fromText<SolveOptions>(json::toText(options));
    EXPECT_EQ(again.route, Route::api);
    EXPECT_EQ(again.dropAt, 12.5);

    // The first lacks style, the second lacks fps, and the third has a route in the wrong case.
    const std::vector<std::string> bad{
        R"({"route":"free","minSeconds":18,"maxSeconds":30,"fps":30})",
        R"({"route":"free","minSeconds":18,"maxSeconds":30,"style":"keynote"})",
        R"({"route":"API","minSeconds":18,"maxSeconds":30,"style":"keynote","fps":30})",
    };
    for (const auto& doc : bad) EXPECT_THROW(json::fromText<SolveOptions>(doc), DocumentError) << doc;
    EXPECT_EQ(routeFromRawValue("api"), Route::api);
    EXPECT_EQ(routeFromRawValue("free"), Route::free);
    EXPECT_FALSE(routeFromRawValue("API"));
}

}  // namespace
}  // namespace tavo
