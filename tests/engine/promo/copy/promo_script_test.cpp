/*
 * Checks how a talk's edit, its timed words and the promo copy become a script on the film clock:
 * title card offset, caption lines, payoff, callout notes, zoom steps and face positions. The
 * tests that build a full script create a take and an edit, construct the Script, then compare its
 * times with hand-computed sums of talk start, clip position and offset within the clip's source.
 * Line breaking and word fixing are also called directly on Script with hand-made input, and
 * captions are queried on a Script whose lines are filled in by hand. Face tops come from a
 * separate call on a finished script, which asks a callback for the faces at a given talk time.
 */
#include "engine/promo/copy/promo_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../director/take_builder.h"

namespace tavo {
namespace {

using Promo::Script;

// The first two numbers are a span of the take's own clock; `at` is where that span begins in the
// talk. So clip(10, 12, 3) puts take second 10.4 at talk second 3.4.
Clip clip(double start, double end, double at, double speed = 1) { return {{start, end}, at, speed}; }

Edit editOf(double duration, std::vector<Clip> voice, std::vector<Move> moves = {}) {
    Edit e;
    e.duration = duration;
    e.fps = 30;
    // The copy has to come before the move on the next line: in the other order the picture track
    // would be taken from a moved-from vector.
    e.picture = voice;
    e.voice = std::move(voice);
    e.moves = std::move(moves);
    e.style = "promo";
    return e;
}

// The headline matters for timing as well as text: having one makes the talk start at 2.1 instead
// of 1.0, which is why tests using this helper add 2.1 to their talk times.
PromoCopy headlined(std::vector<Callout> callouts = {}) {
    PromoCopy c;
    c.headline = {"Editing took hours", "So I automated it"};
    c.callouts = std::move(callouts);
    return c;
}

std::vector<std::string> texts(const Script::Line& line) {
    std::vector<std::string> out;
    for (const auto& w : line.words) out.push_back(w.text);
    return out;
}

std::vector<Script::Word> timedWords(const std::vector<std::string>& words, std::vector<double> gaps = {}) {
    // Words 0.25 s long; gaps[i] is the pause after word i (0.125 s when not given). Binary
    // fractions, so equal pauses compare equal.
    std::vector<Script::Word> out;
    double t = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        out.push_back({words[i], t, t + 0.25});
        // Advances past the word and its pause, so gaps {0.125, 0.125, 0.5} start five words at 0,
        // 0.375, 0.75, 1.5 and 1.875. A gap given for the last word has no effect.
        t += 0.25 + (i < gaps.size() ? gaps[i] : 0.125);
    }
    return out;
}

TEST(PromoScript, TalkStartsAfterTheTitleCard) {
    const TakeMap take = test::TakeBuilder().phrase(0, 2, "hello there").take;
    struct Case {
        std::vector<std::string> headline;
        double start, end;
    };
    // No headline, one line and two lines: the start depends on whether there is a headline, not
    // on how many lines it has. The end is the start plus the 20 s talk, e.g. 2.1 + 20 = 22.1.
    for (const Case& c : std::vector<Case>{{{}, 1.0, 21.0}, {{"One line"}, 2.1, 22.1}, {{"Two", "lines"}, 2.1, 22.1}}) {
        PromoCopy copy;
        copy.headline = c.headline;
        const Script s(editOf(20, {clip(0, 2, 0)}), take, copy, Plan{});
        EXPECT_DOUBLE_EQ(s.times.talkStart, c.start);
        EXPECT_DOUBLE_EQ(s.times.talkEnd, c.end);
        EXPECT_DOUBLE_EQ(s.talk, 20);
        // Construction leaves the face tops empty; they are worked out by Promo::faceTops, which
        // needs a source of pictures.
        EXPECT_TRUE(s.faceTops.empty());
    }
}

TEST(PromoScript, WordsAreTimedOnTheFilmClockThroughTheirVoiceClip) {
    // Words of the take by hand: inside, 1 ms over and 2 ms over the clip's source span.
    TakeMap take;
    take.words = {
        {"before", 9.0, 9.5, 1}, {"inside", 10.4, 10.6, 1}, {"edge", 11.5, 12.0005, 1}, {"over", 12.5, 13.002, 1}};
    // The last pair of each phrase is a half-open range of word indices: {1, 3} covers words 1 and
    // 2, "inside" and "edge".
    take.phrases = {
        {0, "before", 9.0, 9.5, {0, 1}}, {1, "inside edge", 10.4, 12.0005, {1, 3}}, {2, "over", 12.5, 13.002, {3, 4}}};
    // Two clips: the second one plays twice as fast, which does not change word timing.
    const Edit edit = editOf(10, {clip(10, 12, 3), clip(12.5, 13, 6, 2)});
    Plan plan;
    plan.payoff = 2;  // its only word reaches 2 ms past its clip: no payoff
    const Script s(edit, take, headlined({{2, "Over", "Not said.", "sparkles"}}), plan);
    // "before" lies in neither clip and "over" ends at 13.002, 2 ms beyond its clip's 13, so both
    // are left out. "edge" ends just 0.5 ms past its clip and is kept.
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_EQ(texts(s.lines[0]), (std::vector<std::string>{"inside", "edge"}));
    // Take second 10.4 is 0.4 s into a clip placed at 3, so talk second 3.4, plus 2.1 for the
    // title card: 5.5.
    EXPECT_DOUBLE_EQ(s.lines[0].words[0].start, 2.1 + 3.4);
    EXPECT_NEAR(s.lines[0].words[0].end, 2.1 + 3.6, 1e-9);
    // The small overrun is kept, not cut back to the clip's end: the word ends at 2.0005 s into
    // the clip, not at 2.
    EXPECT_NEAR(s.lines[0].words[1].end, 2.1 + 3 + 2.0005, 1e-9);
    EXPECT_FALSE(s.payoff);
    // The callout hangs on phrase 2 as well, and with no word of that phrase in the film it has no
    // time to start at.
    EXPECT_TRUE(s.notes.empty());
}

TEST(PromoScript, BackToBackRunsCaptionEveryWordOnce) {
    // Three runs laid end to end; the second repeats the end of the first, so the word "twice"
    // lies in two voice clips: it is captioned once, at its first clip.
    const TakeMap take = test::TakeBuilder()
                             .phrase(0.0, 1.2, "one two three.")  // words 0-2, 0.4 s each
                             .phrase(2.0, 2.8, "twice more.")     // words 3-4
                             .phrase(5.0, 5.8, "last words.")     // words 5-6
                             .take;
    // The first clip runs on to 2.4 and so already contains "twice" (2.0 to 2.4), which the second
    // clip plays again from 2.0.
    const Edit edit = editOf(4.2, {clip(0.0, 2.4, 0.0), clip(2.0, 2.8, 2.4), clip(5.0, 5.8, 3.2)});
    const Script s(edit, take, PromoCopy{}, Plan{});
    std::vector<std::string> all;
    std::vector<double> starts;
    for (const auto& line : s.lines)
        for (const auto& w : line.words) {
            all.push_back(w.text);
            starts.push_back(w.start);
        }
    EXPECT_EQ(all, (std::vector<std::string>{"one", "two", "three.", "twice", "more.", "last", "words."}));
    // Without a headline the talk starts at 1.0. "twice" is at 1.0 + 2.0 = 3.0 through the first
    // clip; through the second it would be 1.0 + 2.4 = 3.4. "more." is found in the second clip
    // alone: 1.0 + 2.4 + 0.4 = 3.8.
    const std::vector<double> expected{1.0, 1.4, 1.8, 3.0, 3.8, 4.2, 4.6};
    ASSERT_EQ(starts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(starts[i], expected[i], 1e-9) << all[i];
    EXPECT_EQ(s.lines.size(), 3u);  // one per sentence
}

TEST(PromoScript, SingleWordTake) {
    const TakeMap take = test::TakeBuilder().phrase(0.2, 0.7, "Hello.").take;
    Plan plan;
    plan.payoff = 0;
    const Script s(editOf(0.5, {clip(0.2, 0.7, 0)}), take, headlined({{0, "Hello", "Hi.", "sparkles"}}), plan);
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_EQ(texts(s.lines[0]), std::vector<std::string>{"Hello."});
    ASSERT_TRUE(s.payoff);
    EXPECT_DOUBLE_EQ(*s.payoff, 2.1);
    // A card may start no earlier than 2.1 + 0.9 = 3.0 and must end 0.8 s before the talk does,
    // here at 2.6 - 0.8 = 1.8, so the callout is dropped although its phrase is in the film.
    EXPECT_TRUE(s.notes.empty());  // half a second leaves no room for a card
    const auto c = s.caption(2.2);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->index, 0u);
    EXPECT_EQ(c->active, 0u);
    const auto tops = Promo::faceTops(s, [](double) { return std::vector<UnitRect>{{0.3, 0.25, 0.4, 0.2}}; });
    ASSERT_EQ(tops.size(), 1u);
    // The result is the top edge of the face rectangle, its second number.
    EXPECT_DOUBLE_EQ(*tops[0], 0.25);
}

TEST(PromoScript, FillersAreNotCaptionedButAnchorNotesAndThePayoff) {
    const TakeMap take = test::TakeBuilder()
                             .phrase(0, 3, "Um, we built it")
                             .phrase(3, 6, "UH it works now")
                             .phrase(6, 9, "and that is all")
                             .take;
    Plan plan;
    plan.payoff = 1;
    const Script s(editOf(9, {clip(0, 9, 0)}), take, headlined({{1, "Works", "It works.", "checkmark"}}), plan);
    std::vector<std::string> all;
    for (const auto& line : s.lines)
        for (const auto& w : line.words) all.push_back(w.text);
    // The fillers are recognised despite the capital, the comma in "Um," and the all-capitals
    // "UH".
    EXPECT_EQ(std::count(all.begin(), all.end(), "Um,"), 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), "UH"), 0);
    // Three phrases of four words make twelve, less the two fillers.
    EXPECT_EQ(all.size(), 10u);
    ASSERT_TRUE(s.payoff);
    EXPECT_DOUBLE_EQ(*s.payoff, 2.1 + 3);  // the filler opens the payoff line
    ASSERT_EQ(s.notes.size(), 1u);
    EXPECT_DOUBLE_EQ(s.notes[0].start, 2.1 + 3);
    // The start, 5.1, plus the longest card length of 4 s gives 9.1. The limit of 0.8 s before the
    // talk's end would be 10.3 and does not come into play.
    EXPECT_DOUBLE_EQ(s.notes[0].end, 2.1 + 7);
}

TEST(PromoScript, NotesKeepTheirGapsAndLengths) {
    // Five phrases of 2 s each over a 10 s talk (film 2.1 … 12.1).
    test::TakeBuilder b;
    for (int i = 0; i < 5; ++i) b.phrase(2.0 * i, 2.0 * i + 2, "words of phrase " + std::to_string(i));
    // A copy, so that the malformed phrases below can be added to it by hand. The built phrases
    // give it 5 × 4 = 20 words, which puts the range {100, 200} beyond the end.
    TakeMap take = b.take;
    // Phrase 9 exists but its word range is inverted, phrase 8 has an empty one, phrase 7 runs
    // past the take's words: none of them can anchor a card.
    take.phrases.push_back({9, "broken", 0, 1, {3, 1}});
    take.phrases.push_back({8, "empty", 0, 1, {2, 2}});
    take.phrases.push_back({7, "past", 0, 1, {100, 200}});
    const Edit edit = editOf(10, {clip(0, 10, 0)});
    // Cards are placed in this order, each waiting for the one before. "First" runs from 3.0 to
    // 7.0. "Second" has its word at 4.1 but waits until 7.5. A third could start at 11.8 at the
    // earliest, after the last allowed end of 11.3, so both remaining callouts are dropped.
    const std::vector<Callout> callouts{
        {0, "First", "On the first line.", "sparkles"},    // starts at talkStart + 0.9, not at its word
        {42, "Nowhere", "No such phrase.", "sparkles"},    // dropped
        {9, "Broken", "Inverted range.", "sparkles"},      // dropped
        {8, "Empty", "Empty range.", "sparkles"},          // dropped
        {7, "Past", "Past the words.", "sparkles"},        // dropped
        {1, "Second", "Same time as first.", "sparkles"},  // waits 0.5 s after the first
        {1, "Third", "Too late.", "sparkles"},             // less than 2.2 s left before the end
        {4, "Fourth", "Also too late.", "sparkles"},
    };
    Plan plan;
    // The payoff obeys the same rule as the cards: phrase 9 exists, but its inverted range gives
    // no word to time it by.
    plan.payoff = 9;
    const Script s(edit, take, headlined(callouts), plan);
    EXPECT_FALSE(s.payoff);
    ASSERT_EQ(s.notes.size(), 2u);
    EXPECT_EQ(s.notes[0].callout.title, "First");
    EXPECT_DOUBLE_EQ(s.notes[0].start, 3.0);
    EXPECT_DOUBLE_EQ(s.notes[0].end, 7.0);
    EXPECT_EQ(s.notes[1].callout.title, "Second");
    EXPECT_DOUBLE_EQ(s.notes[1].start, 7.5);
    EXPECT_DOUBLE_EQ(s.notes[1].end, 11.3);  // talkEnd − 0.8
    for (const auto& n : s.notes) {
        EXPECT_GE(n.end - n.start, 2.2);
        EXPECT_LE(n.end - n.start, 4.0);
    }
}

TEST(PromoScript, PunchesZoomAsStepsInTalkTime) {
    const TakeMap take = test::TakeBuilder().phrase(0, 5, "a b c d e").take;
    std::vector<Move> moves{{Move::Kind::punch, 2, 3, 1.15, 1.3, std::nullopt},
                            {Move::Kind::hold, 0, 10, 2.0, 2.0, std::nullopt},
                            {Move::Kind::punch, 2.5, 4, 1.08, 1.0, std::nullopt}};
    const Script s(editOf(5, {clip(0, 5, 0)}, moves), take, PromoCopy{}, Plan{});
    // The hold is filtered out, so its zoom of 2.0 never shows in the steps below even though it
    // spans the whole talk.
    ASSERT_EQ(s.punches.size(), 2u);
    EXPECT_EQ(s.punches[0], moves[0]);
    // Each punch includes its start and excludes its end. The two overlap from 2.5 to 3, where the
    // earlier one wins: 2.99 still gives 1.15 and 3.0 gives 1.08. The first punch's second value,
    // 1.3, plays no part, as the zoom is a step and not a ramp. Times are not shifted by the talk
    // start of 1.0.
    const std::vector<std::pair<double, double>> cases{{0.0, 1.0},  {1.99, 1.0},  {2.0, 1.15}, {2.99, 1.15},
                                                       {3.0, 1.08}, {3.99, 1.08}, {4.0, 1.0}};
    for (const auto& [t, zoom] : cases) EXPECT_DOUBLE_EQ(s.zoom(t), zoom) << t;
}

TEST(PromoScript, LinesFollowSentencesAndPauses) {
    struct Case {
        const char* name;
        std::vector<Script::Word> words;
        std::vector<std::vector<std::string>> lines;
    };
    // The cases fix the order of precedence: sentence ends always break, even leaving one word on
    // a line; a run of more than four words is then divided, preferring a comma, then the longest
    // pause. With five words the break falls after word 2 or 3, so neither part is a single word.
    const std::vector<Case> cases{
        {"four words, one line", timedWords({"a", "b", "c", "d"}), {{"a", "b", "c", "d"}}},
        {"five words split at the longer pause after word 3",
         timedWords({"a", "b", "c", "d", "e"}, {0.125, 0.125, 0.5}),
         {{"a", "b", "c"}, {"d", "e"}}},
        {"five words, a comma after word 2 outweighs a longer pause",
         timedWords({"a", "b,", "c", "d", "e"}, {0.125, 0.125, 0.25}),
         {{"a", "b,"}, {"c", "d", "e"}}},
        {"five words, equal pauses split after word 2",
         timedWords({"a", "b", "c", "d", "e"}),
         {{"a", "b"}, {"c", "d", "e"}}},
        {"nine words, three lines",
         timedWords({"1", "2", "3", "4", "5", "6", "7", "8", "9"}, {0.125, 0.125, 0.25, 0.125, 0.125, 0.25}),
         {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}}},
        {"a full stop ends a line", timedWords({"It", "works.", "Next", "step"}), {{"It", "works."}, {"Next", "step"}}},
        {"without it one line", timedWords({"It", "works", "Next", "step"}), {{"It", "works", "Next", "step"}}},
        {"questions and exclamations too",
         timedWords({"Why?", "Because!", "Done"}),
         {{"Why?"}, {"Because!"}, {"Done"}}},
        {"no words", {}, {}},
    };
    for (const Case& c : cases) {
        const auto lines = Script::breakLines(c.words);
        std::vector<std::vector<std::string>> got;
        // Compares the texts alone; the word times serve here just as input for choosing the
        // breaks.
        for (const auto& l : lines) got.push_back(texts(l));
        EXPECT_EQ(got, c.lines) << c.name;
    }
}

TEST(PromoScript, FixesKeepCapitalsAndPunctuationAroundTheWord) {
    // The keys are in lower case and without punctuation. "(Recorder)," is looked up as
    // "recorder", then gets its capital and both sides back: "(Reporter),".
    const std::map<std::string, std::string> fixes{{"teh", "the"}, {"recorder", "reporter"}};
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Teh.", "The."},
        {"teh", "the"},
        {"\u201Cteh", "\u201Cthe"},      // the opening mark stays
        {"(Recorder),", "(Reporter),"},  // both sides, and the capital after the bracket
        {"TEH!?", "The!?"},              // only the first letter is raised
        {"cat", "cat"},
        {"...", "..."},
    };
    for (const auto& [word, shown] : cases) EXPECT_EQ(Script::fix(word, fixes), shown) << word;
    // With no fixes the word comes back unchanged.
    EXPECT_EQ(Script::fix("teh", {}), "teh");
    // A fixed word reaches the captions through the copy.
    const TakeMap take = test::TakeBuilder().phrase(0, 1, "\u201Cteh end.\u201D").take;
    PromoCopy copy;
    copy.fixes = {{"teh", "the"}};
    const Script s(editOf(1, {clip(0, 1, 0)}), take, copy, Plan{});
    // The closing quote after the full stop stays on its word, and a word with no fix passes
    // through as it was.
    EXPECT_EQ(texts(s.lines.at(0)), (std::vector<std::string>{"\u201Cthe", "end.\u201D"}));
}

TEST(PromoScript, CaptionShowsPopsAndHoldsTheLine) {
    Script s;
    // Filled in by hand, so these times are already on the film clock and no title card offset
    // applies.
    s.lines = {{{{"one", 5.0, 5.4}, {"two", 5.5, 5.9}, {"three", 6.0, 6.2}}}};
    // A line appears 0.06 s before its first word, here at 5.0 - 0.06 = 4.94, so 4.93 is still too
    // early.
    EXPECT_FALSE(s.caption(4.93));
    // A missing caption is reported with its time, and the impossible values 99, 99, -1 then make
    // the caller's check fail without reading an empty optional.
    auto at = [&](double t) {
        auto c = s.caption(t);
        EXPECT_TRUE(c) << t;
        return c.value_or(Script::Caption{99, 99, -1});
    };
    EXPECT_NEAR(at(4.94).pop, 0, 1e-9);
    EXPECT_EQ(at(4.97).active, 0u);  // shown 0.03 s before its first word, which is active
    // The pop runs from 0 to 1 over 0.16 s from the line's appearance: 4.94 + 0.16 = 5.1. It then
    // stays at 1, as the next check shows.
    EXPECT_NEAR(at(5.1).pop, 1, 1e-6);
    EXPECT_DOUBLE_EQ(at(5.5).pop, 1);
    // 59 % of the way through, at about 5.034, the pop is above its final value of 1, so code
    // using it must allow for values over 1.
    EXPECT_GT(at(5.0 - 0.06 + 0.16 * 0.59).pop, 1.05);  // the overshoot
    EXPECT_EQ(at(5.5).active, 1u);
    EXPECT_EQ(at(6.1).active, 2u);
    // The line is held for 0.7 s after its last word ends: 6.2 + 0.7 = 6.9, with that instant
    // itself excluded.
    EXPECT_EQ(at(6.899).index, 0u);
    EXPECT_FALSE(s.caption(6.9));
    // A next line takes over at its own lead time even while the first is held.
    s.lines.push_back({{{"four", 6.5, 6.8}, {"five", 6.9, 7.2}}});
    EXPECT_EQ(at(6.43).index, 0u);
    // "four" starts at 6.5, so its line takes over at 6.44 although the first could be held until
    // 6.9. Without this preference for the later line the two would overlap.
    EXPECT_EQ(at(6.44).index, 1u);
    // The last word ends at 7.2, so the hold is over at 7.9.
    EXPECT_FALSE(s.caption(7.95));
    EXPECT_FALSE(Script{}.caption(1));
}

TEST(PromoScript, FaceTopsTakeTheLargestFaceOfEachLine) {
    const TakeMap take = test::TakeBuilder()
                             .phrase(0, 1, "First line here.")
                             .phrase(1, 2, "Second line here.")
                             .phrase(2, 3, "Third line here.")
                             .take;
    const Script s(editOf(3, {clip(0, 3, 0)}), take, headlined(), Plan{});
    ASSERT_EQ(s.lines.size(), 3u);
    std::vector<double> asked;
    const auto tops = Promo::faceTops(s, [&](double t) -> std::optional<std::vector<UnitRect>> {
        asked.push_back(t);
        // The time is recorded first, so the size is the number of the current call. The answers
        // fit the lines only if the callback is asked once per line and in line order.
        if (asked.size() == 1)
            return std::vector<UnitRect>{{0.1, 0.5, 0.1, 0.1}, {0.4, 0.2, 0.3, 0.3}, {0.6, 0.1, 0.3, 0.3}};
        if (asked.size() == 2) return std::vector<UnitRect>{};
        return std::nullopt;  // no frame
    });
    ASSERT_EQ(tops.size(), 3u);
    EXPECT_DOUBLE_EQ(tops[0].value_or(-1), 0.2);  // largest, and the first of the two equal ones
    // No faces in the picture and no picture at all both give an empty entry. The entry is kept,
    // so that the tops still match the lines by index.
    EXPECT_FALSE(tops[1]);
    EXPECT_FALSE(tops[2]);
    ASSERT_EQ(asked.size(), 3u);
    // The callback takes talk time: the title card's 2.1 s is removed again from the word's film
    // time. The 0.1 s added puts the sample just inside the first word.
    EXPECT_NEAR(asked[0], 0.1, 1e-9);  // talk time of the first word + 0.1
    EXPECT_NEAR(asked[1], 1.1, 1e-9);
    EXPECT_NEAR(asked[2], 2.1, 1e-9);

    int calls = 0;
    EXPECT_TRUE(Promo::faceTops(Script{}, [&](double) {
                    ++calls;
                    return std::nullopt;
                }).empty());
    // With no lines there is nothing to ask for, so no picture is requested.
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace tavo
