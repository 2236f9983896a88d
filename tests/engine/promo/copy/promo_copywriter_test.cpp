/*
 * Checks the on-screen copy for a promo film, written by fixed rules or by a language model whose
 * answer is cleaned before use. The fixture holds a small take, edit, plan and brand; a fake model
 * returns prepared drafts and records what it was asked. When the model is switched off,
 * unavailable, failing or gives an unusable draft, the result must equal that of the rules. Some
 * tests pass the copy on to Promo::Script to see where the cards and fixes end up.
 */
#include "engine/promo/copy/promo_copywriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../../director/fake_language_model.h"
#include "../../director/take_builder.h"
#include "engine/model/switches.h"
#include "engine/model/symbol_names.h"
#include "engine/promo/copy/promo_script.h"
#include "support/log_times.h"

namespace tavo {
namespace {

using test::FakeLanguageModel;

// TAVOCUT_DIRECTOR and the installed switches belong to the whole process, so they are reset
// before and after each test. Unsetting the variable is not enough: the switches have to be read
// again to notice it.
class PromoCopywriter : public testing::Test {
protected:
    void SetUp() override {
        unsetenv("TAVOCUT_DIRECTOR");
        useSwitches(Switches::fromEnvironment());
    }
    void TearDown() override {
        unsetenv("TAVOCUT_DIRECTOR");
        useSwitches(Switches::fromEnvironment());
    }

    // Lines 3, 5 and 7 are kept by the edit; line 9 reaches past its clip by 20 ms.
    TakeMap take = test::TakeBuilder()
                       .phraseWithId(3, 0, 2, "Teh, recorder was slow")
                       .phraseWithId(5, 2, 4, "I wrote my own USB driver")
                       .phraseWithId(7, 8, 10, "Now two cats can use it")
                       .phraseWithId(9, 10, 12, "this line is cut")
                       .take;
    Edit edit = [] {
        Edit e;
        e.duration = 11.98;
        e.fps = 30;
        e.voice = {{{0, 10.005}, 0, 1}, {{10.0, 11.98}, 10.005, 1}};
        e.picture = e.voice;
        return e;
    }();
    Plan plan = [] {
        Plan p;
        p.title = "Own USB driver";
        p.onScreenHook = "Editing reels took me hours";
        // The capitals differ from the spoken "USB" and "cats" on purpose, so a match has to
        // ignore case.
        p.emphasis = {"usb", "CATS", "!!"};
        return p;
    }();
    Brand brand = [] {
        Brand b;
        b.name = "Tavo";
        b.tagline = "Made by talking";
        return b;
    }();
};

// Passes through the Note type and back, so the answer has the form that type itself writes.
Answer note(std::int64_t line, const std::string& title, const std::string& body, const std::string& icon) {
    return PromoDirector::Note(Answer{{"line", line}, {"title", title}, {"body", body}, {"icon", icon}}).toAnswer();
}

Answer fix(std::int64_t line, const std::string& heard, const std::string& meant) {
    return Answer{{"line", line}, {"heard", heard}, {"meant", meant}};
}

// The spaces around the window title are there to be trimmed; the cleaned copy is expected without
// them.
Answer draft(const std::string& top, const std::string& bottom, std::vector<Answer> notes, std::vector<Answer> fixes) {
    Answer c{{"top", top}, {"bottom", bottom}, {"window", " Tavo \u2014 Promo Films "}};
    c["notes"] = notes;
    c["fixes"] = fixes;
    return c;
}

TEST_F(PromoCopywriter, RulesWriteTheCopyOfASampleStory) {
    testing::internal::CaptureStderr();
    const PromoCopy copy = PromoDirector::copy(take, plan, edit, brand, "a launch video");  // no model on Linux
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The hook's five words split into three and two: with an odd count the first row gets the
    // extra word.
    EXPECT_EQ(copy.headline, (std::vector<std::string>{"Editing reels took", "me hours"}));
    EXPECT_EQ(copy.windowTitle, "Tavo \u2014 Own USB driver");
    // One card per kept line that says an emphasis word, titled with that word as spoken; the
    // cut line never carries one, and an emphasis word of punctuation alone matches nothing.
    EXPECT_EQ(copy.callouts, (std::vector<Callout>{{5, "Usb", "I wrote my own USB driver.", "sparkles"},
                                                   {7, "Cats", "Now two cats can use it.", "sparkles"}}));
    EXPECT_TRUE(copy.fixes.empty());
    EXPECT_EQ(copy.model, "heuristic");

    // The cards land where the points are said.
    const Promo::Script script(edit, take, copy, plan);
    ASSERT_EQ(script.notes.size(), 2u);
    // The talk starts 2.1 s into the film, so a line spoken at 2 s in the edit gets its card at
    // 4.1 s and one at 8 s at 10.1 s. The last card leaves 0.8 s before the talk ends.
    EXPECT_DOUBLE_EQ(script.notes[0].start, 2.1 + 2);
    EXPECT_DOUBLE_EQ(script.notes[1].start, 2.1 + 8);
    EXPECT_DOUBLE_EQ(script.notes[1].end, script.times.talkEnd - 0.8);
}

TEST_F(PromoCopywriter, RulesSplitTheHeadlineAndKeepFourCards) {
    struct Case {
        std::optional<std::string> hook;
        std::vector<std::string> headline;
    };
    // Two words stay on one row, while four, five and seven split into 2+2, 3+2 and 4+3. Doubled
    // spaces do not count as words.
    const std::vector<Case> cases{
        {"One  two three four five", {"One two three", "four five"}},
        {"Two words", {"Two words"}},
        {"a b c d", {"a b", "c d"}},
        {"a b c d e f g", {"a b c d", "e f g"}},
        {std::nullopt, {"Own USB driver"}},  // the title when there is no hook
        {"", {}},                            // an empty hook: no title card rather than a blank one
    };
    for (const Case& c : cases) {
        Plan p = plan;
        p.onScreenHook = c.hook;
        if (!c.hook) p.title = "Own USB driver";
        EXPECT_EQ(PromoDirector::heuristic({}, p, brand).headline, c.headline) << c.hook.value_or("(none)");
    }
    std::vector<Phrase> lines;
    // All six lines say the emphasis word, so the limit of four decides, and the earliest lines
    // win. The comma after USB must not reach the card's title.
    for (int i = 0; i < 6; ++i) lines.push_back({i, "line " + std::to_string(i) + " says USB, again", 0, 1, {0, 0}});
    const PromoCopy copy = PromoDirector::heuristic(lines, plan, brand);
    ASSERT_EQ(copy.callouts.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(copy.callouts[i].phrase, i);
    EXPECT_EQ(copy.callouts[0].title, "Usb");
    Plan plain = plan;
    plain.emphasis.clear();
    EXPECT_TRUE(PromoDirector::heuristic(lines, plain, brand).callouts.empty());
}

TEST_F(PromoCopywriter, ShortBodies) {
    // Eleven words are cut to seven, while eight stay whole. Just the first sentence is kept, and
    // its closing marks become a single full stop, so "Really?!" gives "Really." and empty text
    // gives ".".
    const std::vector<std::pair<std::string, std::string>> cases{
        {"one two three four five six seven eight nine ten eleven", "one two three four five six seven."},
        {"one two three four five six seven eight", "one two three four five six seven eight."},
        {"First sentence here. Second one.", "First sentence here."},
        {"Really?! Yes.", "Really."},
        {"", "."},
        {"  \tpadded text\t ", "padded text."},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(PromoDirector::shortBody(in), out) << in;
}

TEST_F(PromoCopywriter, ModelAnswerIsCleanedAndChecked) {
    FakeLanguageModel model;
    model.answer(draft("!!", "  \u201CFinally fast.\u201D ",
                       {
                           note(7, "Two Cats", "Both cats can use it now without any help at all.", "heart.fill"),
                           note(3, "\u201CFaster, Edits!\u201D", "It was slow. Now it is fast.", "star"),
                           note(7, "Again", "Same line.", "checkmark"),
                           note(9, "Cut", "A line the edit left out.", "bolt.fill"),
                           note(5, "", "An empty title spends its line.", "bolt.fill"),
                           note(5, "Own Driver", "Too late for line five.", "bolt.fill"),
                       },
                       {
                           fix(3, "teh", "the"), fix(3, "teh", "the end"),  // two words
                           fix(7, "cats", "cat"),                           // the heard word holds the meant one
                           fix(3, "teh", "teh."),                           // the same word
                           fix(3, "recorder", "reporter"),                  // two letters apart
                           fix(3, "recorder", "reader"),                    // three apart
                           fix(5, "wrate", "wrote"),                        // not a word of its line
                           fix(9, "cut", "cat"),                            // a line the edit left out
                       }));
    testing::internal::CaptureStderr();
    const PromoCopy copy = PromoDirector::copy(take, plan, edit, brand, "a launch video", model);
    // The log states how long the model took, which differs from run to run; zeroing the times
    // makes the text comparable.
    const std::string log = test::withTimesZeroed(testing::internal::GetCapturedStderr());

    EXPECT_EQ(copy.model, "foundation-models");
    EXPECT_EQ(copy.headline, std::vector<std::string>{"Finally fast."});
    EXPECT_EQ(copy.windowTitle, "Tavo \u2014 Promo Films");
    EXPECT_EQ(copy.callouts,
              (std::vector<Callout>{{3, "Faster, Edits", "It was slow.", "sparkles"},
                                    {7, "Two Cats", "Both cats can use it now without.", "heart.fill"}}));
    // "recorder" and "reporter" differ in two letters and pass; a distance of three does not. The
    // keys are in lower case although the line says "Teh,".
    EXPECT_EQ(copy.fixes, (std::map<std::string, std::string>{{"teh", "the"}, {"recorder", "reporter"}}));

    ASSERT_EQ(model.requests.size(), 1u);
    EXPECT_EQ(model.requests[0].prompt,
              "Brand: Tavo \u2014 Made by talking\nWhat the video says: Own USB driver\n"
              "What the creator wants it to be: a launch video\n\nThe lines, by id:\n"
              "3: Teh, recorder was slow\n5: I wrote my own USB driver\n7: Now two cats can use it");
    EXPECT_EQ(model.requests[0].schema, "Draft");
    EXPECT_TRUE(model.requests[0].includeSchema);
    EXPECT_EQ(model.requests[0].options.sampling, AnswerOptions::Sampling::greedy);
    ASSERT_EQ(model.instructions.size(), 1u);
    EXPECT_EQ(std::count(model.instructions[0].begin(), model.instructions[0].end(), '\n'), 4);
    EXPECT_EQ(model.instructions[0].rfind("You write the on-screen words", 0), 0u);

    // The log shows the draft as it arrived, quotes and spaces included, and counts all six notes,
    // not the two that were kept.
    EXPECT_NE(log.find("director: promo copy in 0.0 s: \"!! /   \u201CFinally fast.\u201D \", 6 notes\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("director: promo copy: transcription fixes [\"recorder\": \"reporter\", \"teh\": \"the\"]\n"),
              std::string::npos)
        << log;

    // The fixed word reaches the captions.
    const Promo::Script script(edit, take, copy, plan);
    // The fix replaces the letters but keeps the capital and the comma of the spoken word: "Teh,"
    // becomes "The,".
    EXPECT_EQ(script.lines.at(0).words.at(0).text, "The,");
}

TEST_F(PromoCopywriter, UnusableModelAnswersFallBackToTheRules) {
    // The yardstick for the cases below: the rules applied to the kept lines directly, without any
    // model. Comparing whole copies means that nothing from a rejected draft may leak through.
    const PromoCopy rules = PromoDirector::heuristic(PromoDirector::keptLines(take, edit), plan, brand);
    {
        FakeLanguageModel model;  // an empty first line: the rules, with only the timing logged
        // An empty top rejects the whole draft, even though its bottom and its note are usable. A
        // top of "!!", as in the test before, costs just that row.
        model.answer(draft("", "Bottom", {note(3, "Title", "Body.", "sparkles")}, {}));
        testing::internal::CaptureStderr();
        EXPECT_EQ(PromoDirector::copy(take, plan, edit, brand, std::nullopt, model), rules);
        const std::string log = test::withTimesZeroed(testing::internal::GetCapturedStderr());
        EXPECT_EQ(log.rfind("director: promo copy in ", 0), 0u);
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
        // Without a wish from the creator its line is left out of the prompt rather than sent
        // empty.
        EXPECT_EQ(model.requests.at(0).prompt.find("What the creator wants"), std::string::npos);
    }
    // One draft lacks most of its keys and the other is not an object, so both fail while being
    // read. Just the start and end of the log line are compared, as the reason between them is not
    // fixed here.
    for (const Answer& broken : {Answer{{"top", "Only a top"}}, Answer::array()}) {
        FakeLanguageModel model;
        model.answer(broken);
        testing::internal::CaptureStderr();
        EXPECT_EQ(PromoDirector::copy(take, plan, edit, brand, std::nullopt, model), rules);
        const std::string log = test::withTimesZeroed(testing::internal::GetCapturedStderr());
        EXPECT_EQ(log.rfind("director: promo copy: model failed (", 0), 0u) << log;
        EXPECT_NE(log.find("); using the heuristic\n"), std::string::npos) << log;
    }
    {
        FakeLanguageModel model;
        model.fail("the model refused");
        testing::internal::CaptureStderr();
        EXPECT_EQ(PromoDirector::copy(take, plan, edit, brand, std::nullopt, model), rules);
        // The model's own reason is quoted in the log, and no timing line comes before it because
        // no answer arrived.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "director: promo copy: model failed (the model refused); using the heuristic\n");
    }
}

TEST_F(PromoCopywriter, TheEnvironmentCanAskForTheRules) {
    struct Case {
        const char* value;
        bool asked;
    };
    // Just the exact word "heuristic" keeps the model from being asked; another capital, another
    // word or no variable at all leaves it in use.
    for (const Case& c :
         std::vector<Case>{{"heuristic", false}, {"Heuristic", true}, {"model", true}, {nullptr, true}}) {
        if (c.value)
            setenv("TAVOCUT_DIRECTOR", c.value, 1);
        else
            unsetenv("TAVOCUT_DIRECTOR");
        // Needed after each change of the variable, because the copywriter follows the installed
        // switches and not the environment.
        useSwitches(Switches::fromEnvironment());
        FakeLanguageModel model;
        // A draft without notes or fixes is still usable, so the copy carries the model's name.
        model.answer(draft("Top", "Bottom", {}, {}));
        testing::internal::CaptureStderr();
        const PromoCopy copy = PromoDirector::copy(take, plan, edit, brand, std::nullopt, model);
        // Ends the capture and drops the text. GoogleTest allows one capture of stderr at a time,
        // so the next round could not start its own otherwise.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(model.requests.size(), c.asked ? 1u : 0u) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(copy.model, c.asked ? "foundation-models" : "heuristic");
    }
    FakeLanguageModel unavailable;
    unavailable.available = false;
    EXPECT_EQ(PromoDirector::copy(take, plan, edit, brand, std::nullopt, unavailable).model, "heuristic");
    // An unavailable model must not be asked at all, rather than asked and then found to fail.
    EXPECT_TRUE(unavailable.requests.empty());
}

TEST_F(PromoCopywriter, DraftSchemaOffersTheIconsAndCounts) {
    const auto json = PromoDirector::Draft::answerSchema().json();
    const auto& notes = json["properties"]["notes"];
    // The schema asks for three or four notes, but the cleaning does not rely on it: the test
    // above feeds in six.
    EXPECT_EQ(notes["minItems"], 3);
    EXPECT_EQ(notes["maxItems"], 4);
    EXPECT_EQ(json["properties"]["fixes"]["maxItems"], 4);
    const auto& icons = notes["items"]["properties"]["icon"]["enum"];
    ASSERT_EQ(icons.size(), 20u);
    EXPECT_EQ(icons.front(), "iphone");
    EXPECT_EQ(icons.back(), "laptopcomputer");
    // The icons are offered in an order of their own, not the sorted one of the table, so each
    // name is looked up instead of comparing lists. An icon missing from the table would have no
    // colours for its card.
    for (const auto& name : icons) EXPECT_EQ(symbol_names::callouts().count(name.get<std::string>()), 1u) << name;
    // Content round-trips through the answer types.
    const Answer c = draft("A", "B", {note(1, "T", "B.", "iphone")}, {fix(1, "h", "m")});
    // Reading a draft and writing it again must give the same answer, so no field is lost or
    // renamed on the way.
    EXPECT_EQ(PromoDirector::Draft(c).toAnswer(), c);
}

}  // namespace
}  // namespace tavo
