/*
 * Runs the director against a scripted model and checks the plan, the prompt that was sent and the
 * wording of the stderr log. End-to-end tests mainly go through runPlan(), which clears the
 * director switch, captures the log and calls plan(); goodPick() supplies an answer that is
 * accepted, and with() spoils one field of it. Later tests call validate(), heuristicPlan() and
 * the Pick conversions directly, on short takes built in place. Environment switches and the
 * stderr capture are process-wide, so they must be put back before the next test starts.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/director/director.h"
#include "engine/model/json.h"
#include "engine/model/switches.h"
#include "fake_language_model.h"
#include "support/log_times.h"
#include "take_builder.h"

namespace tavo::Director {
namespace {

using test::FakeLanguageModel;
using test::TakeBuilder;

// Reel length in seconds. The {15.3, 23.8} speech budgets passed to validate() and heuristicPlan()
// below are 85% of it: 18 × 0.85 = 15.3 and 28 × 0.85 = 23.8.
const Range kTarget{18, 28};

// Read afresh on each call, so no test can see changes another made to the take.
TakeMap talk() { return json::read<TakeMap>(TAVO_SOURCE_DIR "/tests/engine/director/fixtures/talk.take.json"); }

// Sets or clears an environment variable for one test.
class Env {
public:
    Env(const char* name, const char* value) : name_(name) {
        // Copied into a string at once, because the pointer from getenv() may stop being valid
        // when setenv() changes the variable.
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
        useSwitches(Switches::fromEnvironment());
    }
    ~Env() {
        // The variable goes back first, since the switches on the next line are parsed from the
        // environment as it stands then.
        old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_);
        useSwitches(Switches::fromEnvironment());
    }

private:
    // Only the pointer is kept, so the name must outlive this object; string literals do.
    const char* name_;
    // Empty means the variable was not set before, and the destructor then removes it instead of
    // setting it to an empty text.
    std::optional<std::string> old_;
};

// An answer that passes validation but still needs tidying: the title has a leading "#" and a
// final full stop, the caption two emoji and a hashtag, and one hashtag has no letters at all. The
// first test shows what each becomes.
Answer goodPick() {
    Pick p;
    p.idea = "Editing is now one press";
    p.hook = 6;
    p.payoff = 5;
    p.body = {0, 2, 3, 5};
    p.loopLine = -1;
    p.onScreenHook = "The whole trick \U0001F680";
    p.emphasis = {"Videos", "trick", "banana", "the", "it"};
    p.title = "#Editing in one take.";
    p.caption = "I edit by talking now \U0001F3AC\U0001F3AC #creator";
    p.hashtags = {"#Video Editing", "!!!", "Creator"};
    return p.toAnswer();
}

// Takes the answer by value, so the caller's copy stays as it was and several spoiled variants can
// come from one good answer.
Answer with(Answer c, const char* key, Answer value) {
    c[key] = std::move(value);
    return c;
}

bool has(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }

struct Run {
    std::optional<Plan> plan;
    std::string log;
};

Run runPlan(const TakeMap& take, LanguageModel& model, const std::optional<std::string>& theme = std::nullopt) {
    // Clears the switch for the length of the call; a value of "heuristic" inherited from the
    // shell would keep the model from being asked. Its destructor restores the old value when
    // runPlan() returns.
    Env env("TAVOCUT_DIRECTOR", nullptr);
    testing::internal::CaptureStderr();
    Run run;
    run.plan = plan(take, kTarget, theme, model);
    // Elapsed times differ from run to run. Zeroing them lets a test compare the whole "model
    // answered in 0.0 s" line.
    run.log = test::withTimesZeroed(testing::internal::GetCapturedStderr());
    return run;
}

TEST(ReelDirector, TakesAGoodAnswerWithItsTexts) {
    FakeLanguageModel model;
    model.answer(goodPick());
    auto [p, log] = runPlan(talk(), model);

    EXPECT_EQ(p->model, "foundation-models");
    EXPECT_EQ(p->hook, 6);
    EXPECT_EQ(p->body, (std::vector<std::int64_t>{0, 2, 3, 4, 5}));
    EXPECT_EQ(p->payoff, 5);
    EXPECT_EQ(p->payoffEvent, 15.0);
    EXPECT_FALSE(p->loopLine);
    EXPECT_EQ(p->onScreenHook, "The whole trick");
    EXPECT_EQ(p->title, "Editing in one take");
    EXPECT_EQ(p->caption, "I edit by talking now \U0001F3AC");
    ASSERT_EQ(p->emphasis.size(), 4u);
    EXPECT_EQ(p->emphasis[0], "videos");
    EXPECT_EQ(p->emphasis[1], "trick");
    EXPECT_EQ(p->hashtags, (std::vector<std::string>{"videoediting", "creator"}));

    ASSERT_EQ(model.instructions.size(), 1u);
    EXPECT_TRUE(model.instructions[0].starts_with("You edit a creator's raw talking-to-camera take into a 20 to 30"));
    ASSERT_EQ(model.requests.size(), 1u);
    const auto& r = model.requests[0];
    EXPECT_EQ(r.schema, "Pick");
    EXPECT_TRUE(r.includeSchema);
    EXPECT_EQ(r.options.sampling, AnswerOptions::Sampling::greedy);
    EXPECT_FALSE(r.options.temperature);
    EXPECT_FALSE(r.options.maximumResponseTokens);
    EXPECT_TRUE(r.prompt.starts_with("The take, one sentence per line ([id] seconds: text):\n[0] "));
    EXPECT_TRUE(has(r.prompt, "s: Watch what happens next. (something appears on screen)\n"));
    EXPECT_FALSE(has(r.prompt, "[1] "));  // the retaken copy is not offered
    EXPECT_TRUE(has(r.prompt, "\nShort lines that can open the reel: [0] \"this is how I edit my videos now.\", "));
    EXPECT_TRUE(has(r.prompt, ", [6] \"That's the whole trick.\"\n\nBuild the reel:\n1. idea:"));
    EXPECT_TRUE(has(r.prompt, "Hook and body together: 15 to 23 seconds.\n5. loopLine:"));
    EXPECT_TRUE(r.prompt.ends_with("caption (first person, under 150 characters, at most one emoji) and hashtags."));

    EXPECT_TRUE(log.starts_with("director: on-device language model available; prompt "));
    EXPECT_TRUE(has(log, " chars, ~321 tokens, 5 lines\n"));
    EXPECT_TRUE(has(log,
                    "director: model answered in 0.0 s: idea \"Editing is now one press\"; hook 6, payoff 5, "
                    "body 0,2,3,5, loop -1\n"));
    // An accepted answer gets this line too. With nothing replaced or dropped, the speech total is
    // its first entry; compare the longer list in RepairsPayoffLoopAndBody.
    EXPECT_TRUE(has(log, "director: repaired: speech "));
    EXPECT_FALSE(has(log, "heuristic"));
}

TEST(ReelDirector, ThemeLineAndUncountedTokens) {
    FakeLanguageModel model;
    // Makes tokenCount() throw. Counting only feeds the log, so the count shows as "?" and the
    // model is still asked.
    model.tokens.reset();
    model.answer(goodPick());
    auto run = runPlan(talk(), model, std::string());
    // A theme puts its line ahead of the take. Without one, as in the test above, the prompt
    // starts straight at "The take".
    EXPECT_TRUE(model.requests[0].prompt.starts_with(
        "What the creator wants this video to be: . Keep the lines that serve it.\n\nThe take, one sentence"));
    EXPECT_TRUE(has(run.log, " chars, ~? tokens, 5 lines\n"));
    EXPECT_EQ(run.plan->model, "foundation-models");
}

TEST(ReelDirector, RepairsPayoffLoopAndBody) {
    FakeLanguageModel model;
    auto pick = goodPick();
    pick["payoff"] = 6;               // the hook itself
    pick["loopLine"] = 5;             // becomes the payoff: dropped
    pick["body"] = {3, 4, 3, 99, 6};  // one sentence named three times, an unknown id, the hook
    pick["emphasis"] = {"banana"};    // nothing that was said
    pick["hashtags"] = Answer::array();
    model.answer(pick);
    auto [p, log] = runPlan(talk(), model);

    EXPECT_EQ(p->model, "foundation-models");
    EXPECT_EQ(p->payoff, 5);
    EXPECT_FALSE(p->loopLine);
    // 3 (with its second phrase 4) and the payoff; the fitter tops up the rest in spoken order.
    EXPECT_EQ(p->body, (std::vector<std::int64_t>{0, 2, 3, 4, 5}));
    // The payoff is settled first: 6 is the hook, so 5 replaces it, and only then does loopLine 5
    // clash with the payoff. Judged against the payoff first given, 5 would have been neither hook
    // nor payoff.
    EXPECT_TRUE(has(log, "director: repaired: payoff replaced by [5]; loop line dropped; added ["));
    EXPECT_LE(p->emphasis.size(), 4u);
    // With no hashtags in the answer, the first three emphasis words serve instead. The iterator
    // range needs at least three of them.
    EXPECT_EQ(p->hashtags, std::vector<std::string>(p->emphasis.begin(), p->emphasis.begin() + 3));
}

TEST(ReelDirector, ARejectedAnswerGetsOneRetryInTheSameSession) {
    FakeLanguageModel model;
    model.answer(with(goodPick(), "hook", 99));
    model.answer(goodPick());
    auto [p, log] = runPlan(talk(), model);

    EXPECT_EQ(p->model, "foundation-models");
    ASSERT_EQ(model.requests.size(), 2u);
    EXPECT_EQ(model.instructions.size(), 1u);
    EXPECT_EQ(model.requests[1].session, 1);
    // The retry sends just the reason and a request to choose again. The take is not repeated, so
    // the retry has to use the session that already received it.
    EXPECT_EQ(model.requests[1].prompt, "Line 99 does not exist. Choose again, following the rules.");
    EXPECT_TRUE(has(log, "director: attempt 1 rejected: Line 99 does not exist.\n"));
    EXPECT_FALSE(has(log, "attempt 2"));
}

TEST(ReelDirector, TwoBadAnswersEndInTheHeuristic) {
    FakeLanguageModel model;
    model.answer(with(goodPick(), "hook", 99));
    model.answer(with(goodPick(), "hook", 98));
    auto [p, log] = runPlan(talk(), model);

    EXPECT_EQ(p->model, "heuristic");
    // Two requests are the limit. A third would find the queue empty and get "no answer scripted"
    // from the fake.
    EXPECT_EQ(model.requests.size(), 2u);
    EXPECT_TRUE(has(log, "director: attempt 1 rejected: Line 99 does not exist.\n"));
    EXPECT_TRUE(has(log, "director: attempt 2 rejected: Line 98 does not exist.\n"));
    EXPECT_TRUE(has(log, "director: heuristic: hook ["));
}

// A thrown error ends the model's turn at once, whereas a rejected answer earns a retry. An answer
// that cannot be converted to a Pick counts as an error: a missing or mistyped field goes straight
// to the heuristic.
TEST(ReelDirector, ModelErrorsEndInTheHeuristic) {
    struct Case {
        const char* name;
        std::function<void(FakeLanguageModel&)> script;
        std::string line;
    };
    const std::vector<Case> cases{
        {"first answer fails", [](FakeLanguageModel& m) { m.fail("boom"); },
         "director: model failed (boom); using the heuristic\n"},
        {"retry fails",
         [](FakeLanguageModel& m) {
             m.answer(with(goodPick(), "hook", 99));
             m.fail("context window exceeded");
         },
         "director: model failed (context window exceeded); using the heuristic\n"},
        {"field missing",
         [](FakeLanguageModel& m) {
             auto c = goodPick();
             c.erase("loopLine");
             m.answer(c);
         },
         "director: model failed (the generated content has no property \"loopLine\"); using the heuristic\n"},
        {"field of the wrong type", [](FakeLanguageModel& m) { m.answer(with(goodPick(), "body", "0,2")); },
         "director: model failed (the generated property \"body\" is not a list of integers); using the heuristic\n"},
    };
    for (const auto& c : cases) {
        // A new model for each case, so an answer left unused by one cannot feed the next.
        FakeLanguageModel model;
        c.script(model);
        auto [p, log] = runPlan(talk(), model);
        EXPECT_EQ(p->model, "heuristic") << c.name;
        EXPECT_TRUE(has(log, c.line)) << c.name << "\n" << log;
        EXPECT_TRUE(has(log, "director: heuristic: hook [")) << c.name;
    }
}

TEST(ReelDirector, UnavailableOrSwitchedOffModelIsNotAsked) {
    {
        FakeLanguageModel model;
        model.available = false;
        // Set here and passed to plan() directly, because runPlan() would clear the variable
        // again. With the model unavailable as well, the log gives that reason and leaves the
        // switch out.
        Env env("TAVOCUT_DIRECTOR", "heuristic");
        testing::internal::CaptureStderr();
        Plan p = plan(talk(), kTarget, std::nullopt, model);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(
            log.starts_with("director: on-device language model unavailable (modelNotReady); using the heuristic\n"));
        EXPECT_FALSE(has(log, "TAVOCUT_DIRECTOR"));
        EXPECT_EQ(p.model, "heuristic");
        // No instructions means that no session was opened, which is stricter than finding no
        // requests.
        EXPECT_TRUE(model.instructions.empty());
    }
    {
        FakeLanguageModel model;
        Env env("TAVOCUT_DIRECTOR", "heuristic");
        testing::internal::CaptureStderr();
        Plan p = plan(talk(), kTarget, std::nullopt, model);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(log.starts_with("director: on-device language model available; TAVOCUT_DIRECTOR=heuristic\n"));
        EXPECT_EQ(p.model, "heuristic");
        EXPECT_TRUE(model.instructions.empty());
    }
    {
        // Any other value leaves the model on.
        FakeLanguageModel model;
        model.answer(goodPick());
        // The comparison is case-sensitive, so the capital H is enough to miss.
        Env env("TAVOCUT_DIRECTOR", "Heuristic");
        testing::internal::CaptureStderr();
        Plan p = plan(talk(), kTarget, std::nullopt, model);
        // The text is not needed but the call is: it ends the capture, and googletest allows only
        // one stderr capture at a time.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(p.model, "foundation-models");
    }
}

TEST(ReelDirector, NoUsableSpeech) {
    TakeBuilder b;
    b.take.source = "/takes/quiet.mp4";
    // Both words are fillers, so the script has no lines and plan() throws before it opens a
    // session.
    b.phrase(0, 1, "um uh");
    FakeLanguageModel model;
    try {
        plan(b.take, kTarget, std::nullopt, model);
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.description(), "no usable speech in /takes/quiet.mp4");
    }
    EXPECT_TRUE(model.instructions.empty());
}

// Sets only the line ids; the text fields keep their defaults, as the rules tested below concern
// ids and durations.
Pick pickOf(std::int64_t hook, std::int64_t payoff, std::vector<std::int64_t> body, std::int64_t loop) {
    Pick p;
    p.hook = hook;
    p.payoff = payoff;
    p.body = std::move(body);
    p.loopLine = loop;
    return p;
}

TEST(Validate, HookRules) {
    // Brackets the limit that is enforced: 4.0 s passes and 4.2 s does not. The message quotes 3
    // seconds, so the length asked of the model is tighter than the one that gets an answer
    // rejected.
    for (auto [seconds, passes] : {std::pair{4.0, true}, std::pair{4.2, false}}) {
        TakeBuilder b;
        b.phrase(0, seconds, "Nobody edits videos like this.").phrase(5, 7, "Here is the trick.");
        Script s(b.take, true);
        testing::internal::CaptureStderr();
        auto result = validate(pickOf(0, 1, {1}, -1), s, {15.3, 23.8});
        testing::internal::GetCapturedStderr();
        if (passes) {
            EXPECT_TRUE(std::holds_alternative<Plan>(result));
        } else {
            EXPECT_EQ(std::get<Failure>(result).description(),
                      "The hook [0] is 4.2 seconds; it must be under 3 seconds.");
        }
    }
}

TEST(Validate, PayoffAndLoopRules) {
    TakeBuilder one;
    one.phrase(0, 2, "Nobody edits like this.");
    Script single(one.take, true);
    // A payoff equal to the hook is normally replaced by another line. Here there is no other
    // line, so the answer is rejected instead.
    auto lonely = validate(pickOf(0, 0, {}, -1), single, {15.3, 23.8});
    EXPECT_EQ(std::get<Failure>(lonely).description(), "The payoff must be a line other than the hook.");

    TakeBuilder b;
    b.phrase(0, 2, "Nobody edits like this.")
        .phrase(3, 5, "Cameras record everything.")
        .phrase(6, 8, "Here is the trick.")
        .phrase(9, 14, "And it takes five long seconds to say.");
    Script s(b.take, true);
    struct Case {
        std::int64_t loop;
        std::optional<std::int64_t> kept;
        bool noted;
    };
    for (const auto& c : std::vector<Case>{{-1, std::nullopt, false},
                                           {77, std::nullopt, false},
                                           {1, 1, false},
                                           {2, std::nullopt, true},
                                           {0, std::nullopt, true},
                                           {3, std::nullopt, true}}) {
        testing::internal::CaptureStderr();
        // The lines come to 11 s in all, so a budget of 0 to 100 leaves the fitter nothing to cut
        // or add.
        auto result = validate(pickOf(0, 2, {1, 2}, c.loop), s, {0, 100});
        std::string log = testing::internal::GetCapturedStderr();
        const Plan& p = std::get<Plan>(result);
        EXPECT_EQ(p.loopLine, c.kept) << c.loop;
        EXPECT_EQ(has(log, "loop line dropped"), c.noted) << c.loop;
    }
}

TEST(Heuristic, HookPayoffLoopAndLog) {
    {
        // Every line over 3.2 s: the shortest is the hook.
        TakeBuilder b;
        b.phrase(0, 4, "We ship software every single week.")
            .phrase(5, 8.5, "Customers notice the steady progress.")
            .phrase(9, 13, "Support tickets drop by half.");
        Script s(b.take, true);
        testing::internal::CaptureStderr();
        Plan p = heuristicPlan(s, {0, 100});
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(p.hook, 1);
        EXPECT_EQ(p.model, "heuristic");
    }
    {
        // One line: hook and payoff alike, no loop, no body.
        TakeBuilder b;
        b.phrase(0, 2, "Ship it today.");
        Script s(b.take, true);
        testing::internal::CaptureStderr();
        Plan p = heuristicPlan(s, {15.3, 23.8});
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(p.hook, 0);
        // Unlike validate(), the heuristic accepts a payoff equal to the hook: it is the last
        // resort and must return a plan for any script with a line.
        EXPECT_EQ(p.payoff, 0);
        EXPECT_TRUE(p.body.empty());
        EXPECT_FALSE(p.loopLine);
        // The log rounds the budget, 15.3 to 15 and 23.8 to 24. Speech stays at 2.0 s, below the
        // minimum, because no unused line is left to add.
        EXPECT_EQ(log, "director: heuristic: hook [0], payoff [0], loop [-]; speech 2.0s of 15\u201324s\n");
    }
    {
        // Equal hook scores: the earlier line. A loop line must start after the payoff.
        TakeBuilder b;
        b.phrase(0, 2, "Tools matter.")
            .phrase(3, 5, "Habits matter.")
            .phrase(6, 9, "The trick is simple routines.")
            .phrase(10, 12.4, "Now try it yourself.");
        Script s(b.take, true);
        testing::internal::CaptureStderr();
        Plan p = heuristicPlan(s, {0, 100});
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(p.hook, 0);
        EXPECT_EQ(p.payoff, 2);
        EXPECT_EQ(p.loopLine, 3);
        EXPECT_EQ(p.body, (std::vector<std::int64_t>{1, 2}));
        // Hook, body and loop line all count: 2 + (2 + 3) + 2.4 = 9.4 s.
        EXPECT_TRUE(log.starts_with("director: heuristic: hook [0], payoff [2], loop [3]; speech 9.4s of 0\u2013100s"));
    }
}

TEST(Answers, ConvertFromAnAnswer) {
    Pick p(goodPick());
    EXPECT_EQ(p.hook, 6);
    EXPECT_EQ(p.body, (std::vector<std::int64_t>{0, 2, 3, 5}));
    EXPECT_EQ(p.toAnswer(), goodPick());

    auto noLoop = goodPick();
    noLoop.erase("loopLine");
    // Braces are needed: Pick(noLoop) as a statement would declare a new default Pick called
    // noLoop, and nothing would throw.
    EXPECT_THROW(Pick{noLoop}, LanguageModelError);
    EXPECT_THROW(Pick(with(goodPick(), "body", "0,2")), LanguageModelError);
    EXPECT_THROW(Pick(with(goodPick(), "hook", 1.5)), LanguageModelError);

    std::vector<std::string> names;
    for (const auto& prop : Pick::answerSchema().properties) names.push_back(prop.name);
    // Compared as a list, so the order of the schema's properties is fixed as well as their names.
    EXPECT_EQ(names, (std::vector<std::string>{"idea", "hook", "payoff", "body", "loopLine", "onScreenHook", "emphasis",
                                               "title", "caption", "hashtags"}));
    names.clear();
    std::vector<std::optional<int>> limits;
    for (const auto& prop : StoryPick::answerSchema().properties) {
        names.push_back(prop.name);
        limits.push_back(prop.maximumCount);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"idea", "keep", "payoff", "emphasis", "title", "caption", "hashtags"}));
    // Only the list fields have a limit: 40 for keep, 6 for emphasis and 5 for hashtags.
    EXPECT_EQ(limits,
              (std::vector<std::optional<int>>{std::nullopt, 40, std::nullopt, 6, std::nullopt, std::nullopt, 5}));
    // A property's maximum count appears as maxItems in the JSON form of the schema.
    EXPECT_EQ(Pick::answerSchema().json()["properties"]["body"]["maxItems"], 14);
}

}  // namespace
}  // namespace tavo::Director
