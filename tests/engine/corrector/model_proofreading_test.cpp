/*
 * Runs Corrector::fix against a scripted language model, so that both the request it sends and its
 * handling of the answer can be checked without a real one. A test loads a ScriptedModel with an
 * answer or an error, calls fix while standard error is captured, and compares the log, the
 * returned words and the recorded requests. Sessions write their requests back into the model they
 * came from, so that model must outlive them. Where the log carries a duration it is zeroed before
 * comparing, because it can differ from run to run.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/corrector/corrector.h"
#include "platform/language_model/language_model.h"
#include "support/log_times.h"
#include "take_fixture.h"

namespace tavo {
namespace {

// A model that answers from a script and remembers what it was asked.
class ScriptedModel : public LanguageModel {
public:
    struct Request {
        std::string instructions, prompt;
        AnswerSchema schema;
        bool includeSchema = false;
        AnswerOptions options;
    };

    bool available = true;
    Answer answer;
    // An empty string means that respond() succeeds, so an error with an empty message cannot be
    // scripted.
    std::string error;  // thrown by respond() when set
    // Gains one entry for each respond() call and is never cleared, so indexes count over the
    // whole life of the model.
    std::vector<Request> requests;

    // The reason must not reach standard error: the unavailable case below expects an empty log.
    Availability availability() const override { return {available, available ? "" : "deviceNotEligible"}; }
    // Hands out a new session with its own copy of the instructions and a reference back to this
    // model, so that all sessions share one script and one request list.
    std::unique_ptr<ModelSession> session(const std::string& instructions) override {
        return std::make_unique<Session>(*this, instructions);
    }
    // Four bytes count as one token, rounded down: 5 bytes give 1, 3 bytes give 0.
    int tokenCount(const std::string& text) override { return static_cast<int>(text.size() / 4); }

private:
    class Session : public ModelSession {
    public:
        Session(ScriptedModel& model, std::string instructions)
            : model_(model), instructions_(std::move(instructions)) {}
        Answer respond(const std::string& prompt, const AnswerSchema& schema, bool includeSchema,
                       const AnswerOptions& options) override {
            // Recorded before the error check, so that a request which ends in an exception still
            // shows up in the list.
            model_.requests.push_back({instructions_, prompt, schema, includeSchema, options});
            if (!model_.error.empty()) throw LanguageModelError(model_.error);
            return model_.answer;
        }

    private:
        // A reference, because the requests have to land in the very model that the test inspects
        // afterwards.
        ScriptedModel& model_;
        std::string instructions_;
    };
};

Answer fixes(const std::vector<Corrector::Fix>& list) {
    Answer content;
    // Set to an array before the loop, so that an empty list of fixes still gives a list. A
    // "fixes" entry of another type makes the corrector report a failure, as the wrong shape case
    // below shows.
    content["fixes"] = Answer::array();
    for (const auto& f : list) content["fixes"].push_back({{"line", f.line}, {"heard", f.heard}, {"meant", f.meant}});
    return content;
}

// Ids and positions coincide here. "jason" stands twice in the second phrase, the second time with
// a full stop, so that a repeated fix has another place to go.
const std::vector<test::PhraseWords> kPhrases{{0, {"we", "run", "cooper", "netties", "now"}},
                                              {1, {"the", "jason", "file", "and", "jason."}}};

// Three of the six fixes are applied, each searched for in the words as the earlier ones left
// them. Once the first "jason" reads "JSON" its letters no longer match, so the identical next fix
// lands on "jason." and the full stop is carried over to the new word.
TEST(CorrectorFix, AppliesTheAcceptedFixesInOrderAndSaysWhich) {
    ScriptedModel model;
    model.answer = fixes({{0, "cooper netties", "Kubernetes"},
                          {1, "jason", "JSON"},
                          {1, "jason", "JSON"},           // found where the first one left the words
                          {5, "jason", "JSON"},           // no such line
                          {1, "file", "File"},            // not towards a vocabulary term
                          {0, "we run", "Kubernetes"}});  // does not sound like it
    TakeMap take = test::takeOf(kPhrases);
    testing::internal::CaptureStderr();
    TakeMap out = Corrector::fix(take, "Kubernetes tips", {"Kubernetes", "JSON"}, model);
    EXPECT_EQ(test::withTimesZeroed(testing::internal::GetCapturedStderr()),
              "director: corrector: 3 of 6 fixes in 0.0 s: cooper netties \u2192 Kubernetes; jason \u2192 JSON; "
              "jason \u2192 JSON\n");
    EXPECT_EQ(test::wordTexts(out), "we run Kubernetes now the JSON file and JSON.");
    test::expectConsistent(out);
    // The correction works on a copy: the take that was passed in keeps its words.
    EXPECT_EQ(test::wordTexts(take), "we run cooper netties now the jason file and jason.");

    // All phrases go out in a single request, one line each, so the line number in an answer is
    // what ties a fix back to its phrase.
    ASSERT_EQ(model.requests.size(), 1u);
    const auto& r = model.requests[0];
    EXPECT_EQ(r.prompt,
              "What the video is about: Kubernetes tips\nVocabulary: Kubernetes, JSON\n\nTranscript lines by id:\n"
              "0: we run cooper netties now\n1: the jason file and jason.");
    EXPECT_EQ(r.instructions,
              "You proofread an automatic transcript of someone talking to camera. Speech recognition mishears "
              "names and jargon, especially the ones listed as vocabulary. Find only clear mistakes: words that "
              "make no sense in context and are obviously a mishearing of something else, most often a vocabulary "
              "term. Keep the speaker's own words, grammar and filler; do not polish. Most lines have no mistakes.");
    EXPECT_TRUE(r.includeSchema);
    // Greedy sampling takes the likeliest token at each step, so sampling itself adds no
    // randomness to the corrections.
    EXPECT_EQ(r.options.sampling, AnswerOptions::Sampling::greedy);
    EXPECT_FALSE(r.options.temperature);
    EXPECT_FALSE(r.options.maximumResponseTokens);
    const auto schema = r.schema.json();
    EXPECT_EQ(schema["properties"]["fixes"]["maxItems"], 12);
    EXPECT_EQ(schema["properties"]["fixes"]["description"], "Each clear mishearing; usually only a few.");
    const auto& item = schema["properties"]["fixes"]["items"];
    // JSON arrays compare in order, so this also fixes the sequence line, heard, meant.
    EXPECT_EQ(item["required"], (nlohmann::ordered_json{"line", "heard", "meant"}));
    EXPECT_EQ(item["properties"]["line"]["type"], "integer");
    EXPECT_EQ(item["properties"]["heard"]["description"], "The misheard words exactly as they appear in the line.");
    EXPECT_EQ(item["properties"]["meant"]["description"], "What was actually said.");
}

// Without a usable fix the words come back unchanged, yet the model has been asked and the log
// line is still written. It ends in a colon and a space because the list after them is empty.
TEST(CorrectorFix, EmptyAnswersAndEmptyVocabulary) {
    ScriptedModel model;
    model.answer = fixes({});
    testing::internal::CaptureStderr();
    TakeMap out = Corrector::fix(test::takeOf(kPhrases), "", {}, model);
    EXPECT_EQ(test::withTimesZeroed(testing::internal::GetCapturedStderr()),
              "director: corrector: 0 of 0 fixes in 0.0 s: \n");
    EXPECT_EQ(test::wordTexts(out), "we run cooper netties now the jason file and jason.");
    // The labels stay in the prompt even with nothing to put after them. The 52 characters
    // compared end just inside the transcript heading.
    EXPECT_EQ(model.requests[0].prompt.substr(0, 52), "What the video is about: \nVocabulary: \n\nTranscript l");

    // Both fixes pass in the test above. Here there is no vocabulary term to correct towards, so
    // neither is applied, though both are counted.
    model.answer = fixes({{0, "cooper netties", "Kubernetes"}, {1, "jason", "JSON"}});
    testing::internal::CaptureStderr();
    out = Corrector::fix(test::takeOf(kPhrases), "", {}, model);
    EXPECT_EQ(test::withTimesZeroed(testing::internal::GetCapturedStderr()),
              "director: corrector: 0 of 2 fixes in 0.0 s: \n");
}

// No failure reaches the caller as an exception; the log alone tells the cases apart. An
// unavailable model or an empty take says nothing, while a failed or malformed answer writes one
// line.
TEST(CorrectorFix, KeepsTheTranscriptAsHeardWhenTheModelCannotHelp) {
    struct Case {
        std::string name;
        bool available;
        bool phrases;
        std::string error;
        Answer answer;
        // Compared as it stands, without zeroing times, because the failure lines contain none.
        std::string log;
    };
    // The unavailable case scripts a fix that would otherwise be accepted, so unchanged words show
    // that the answer was not used.
    const std::vector<Case> cases{
        {"model unavailable: silent", false, true, "", fixes({{1, "jason", "JSON"}}), ""},
        {"no phrases: silent", true, false, "", fixes({}), ""},
        {"generation error",
         true,
         true,
         "the model refused",
         {},
         "director: corrector failed (the model refused); keeping the transcript as heard\n"},
        {"answer of the wrong shape", true, true, "", Answer{{"fixes", 3}},
         "director: corrector failed (the generated content has no list \"fixes\"); keeping the transcript as "
         "heard\n"},
    };
    for (const auto& c : cases) {
        ScriptedModel model;
        model.available = c.available;
        model.error = c.error;
        model.answer = c.answer;
        TakeMap take = c.phrases ? test::takeOf(kPhrases) : TakeMap{};
        testing::internal::CaptureStderr();
        TakeMap out = Corrector::fix(take, "theme", {"JSON"}, model);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log) << c.name;
        EXPECT_EQ(test::wordTexts(out), test::wordTexts(take)) << c.name;
    }

    // This computer's own model is unavailable.
    testing::internal::CaptureStderr();
    // Leaving out the model argument selects the default one. The expectations hold only where
    // that model reports itself unavailable; an available one would be asked, and a log line would
    // follow.
    TakeMap out = Corrector::fix(test::takeOf(kPhrases), "theme", {"JSON"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(test::wordTexts(out), "we run cooper netties now the jason file and jason.");
}

}  // namespace
}  // namespace tavo
