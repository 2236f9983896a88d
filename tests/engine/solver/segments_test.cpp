/*
 * Checks how Solver::segments turns a plan's phrase ids into the runs of speech that a reel is
 * built from. Each test makes a take, either from a TakeSpec or from explicit word times, fills a
 * Plan, and inspects the returned segments. The tests follow a plan through ordering and removal
 * of repeats, skipping of opening fillers, joining of neighbouring phrases, and the payoff's
 * moment. A plan naming an unknown phrase ends in Solver::Failure, while one whose phrases hold
 * only fillers ends in an empty list.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/solver/solver_detail.h"
#include "solver_fixtures.h"

namespace tavo {
namespace {

using test::makeTake;

// A take from explicit word times: {text, start, end} per word, phrases as word counts.
TakeMap wordsTake(const std::vector<Word>& words, const std::vector<int>& phraseSizes) {
    // Needs at least one word, phrase sizes of 1 or more, and sizes that add up to no more than
    // the word count, because each phrase reads the times of its first and last word by index.
    TakeMap take;
    take.source = "/takes/t.mp4";
    take.fps = 30;
    take.words = words;
    std::int64_t at = 0;
    for (std::size_t p = 0; p < phraseSizes.size(); ++p) {
        Phrase ph;
        ph.id = static_cast<std::int64_t>(p);
        // The word range is half-open: sizes {2, 2} give {0, 2} and {2, 4}, so the last word is
        // one below the range's end.
        ph.words = {at, at + phraseSizes[p]};
        ph.start = words[static_cast<std::size_t>(at)].start;
        ph.end = words[static_cast<std::size_t>(at + phraseSizes[p] - 1)].end;
        at += phraseSizes[p];
        take.phrases.push_back(ph);
    }
    take.duration = words.back().end + 1;
    return take;
}

std::vector<std::vector<std::int64_t>> phraseLists(const std::vector<Solver::Segment>& segs) {
    std::vector<std::vector<std::int64_t>> out;
    for (const auto& s : segs) out.push_back(s.phrases);
    return out;
}

TEST(SolverSegments, TellingOrderListsEachPhraseOnceHookFirstLoopLast) {
    const TakeMap take = makeTake(test::sampleSpec());
    Plan plan;
    plan.hook = 2;
    // The 2 repeats the hook and the second 1 repeats the first, so both are dropped; 4 is held
    // back for the end because it is the loop line. None of the remaining neighbours 2, 1, 0, 4
    // follow on in the take, so each phrase keeps a segment of its own.
    plan.body = {2, 4, 1, 1, 0};
    plan.loopLine = 4;
    const auto segs = Solver::segments(take, plan);
    EXPECT_EQ(phraseLists(segs), (std::vector<std::vector<std::int64_t>>{{2}, {1}, {0}, {4}}));
    std::vector<bool> core;
    for (const auto& s : segs) core.push_back(s.core);
    // Only the hook and the loop line are core here; phrases that come from the body alone are
    // not.
    EXPECT_EQ(core, (std::vector<bool>{true, false, false, true}));
    for (const auto& s : segs) EXPECT_FALSE(s.moment.has_value());
}

TEST(SolverSegments, OpeningFillersAreLeftOutOfTheSpokenWords) {
    const TakeMap take = makeTake(test::sampleSpec());
    Plan plan;
    plan.hook = 0;
    const auto segs = Solver::segments(take, plan);
    ASSERT_EQ(segs.size(), 1u);
    // "Um," and "so," are skipped: the segment starts at "this".
    EXPECT_EQ(segs[0].words.front(), 2);
    EXPECT_EQ(segs[0].words.back(), 9);
    // The segment's times come from the words that are kept, so the skipped fillers shorten it at
    // the front.
    EXPECT_DOUBLE_EQ(segs[0].first, take.words[2].start);
    EXPECT_DOUBLE_EQ(segs[0].last, take.words[9].end);
}

TEST(SolverSegments, PhrasesJoinOnlyWhenTheyFollowWithinAShortPause) {
    struct Case {
        const char* name;
        std::vector<Word> words;
        std::vector<int> sizes;
        std::size_t segments;
    };
    // 0.85 − 0.5 is exactly 0.35 in binary, 0.86 − 0.5 is not.
    const std::vector<Case> cases{
        {"pause of 0.35 s joins",
         {{"we", 0, 0.2, 1}, {"built", 0.25, 0.5, 1}, {"it", 0.85, 1.0, 1}, {"fast.", 1.05, 1.3, 1}},
         {2, 2},
         1},
        {"pause of 0.36 s splits",
         {{"we", 0, 0.2, 1}, {"built", 0.25, 0.5, 1}, {"it", 0.86, 1.0, 1}, {"fast.", 1.05, 1.3, 1}},
         {2, 2},
         2},
        // The second phrase opens a sentence, so its filler is skipped and its words no longer
        // follow on from the first phrase's.
        {"skipped filler splits",
         {{"We", 0, 0.2, 1},
          {"built", 0.25, 0.5, 1},
          {"it.", 0.55, 0.7, 1},
          {"Um", 0.8, 0.9, 1},
          {"it", 0.95, 1.1, 1},
          {"works.", 1.15, 1.4, 1}},
         {3, 3},
         2},
    };
    for (const auto& c : cases) {
        const TakeMap take = wordsTake(c.words, c.sizes);
        Plan plan;
        plan.hook = 0;
        plan.body = {1};
        const auto segs = Solver::segments(take, plan);
        EXPECT_EQ(segs.size(), c.segments) << c.name;
        // Joining appends the second phrase's id and words and moves the end to 1.3, and the
        // result stays core because the hook is part of it.
        if (c.segments == 1) {
            EXPECT_EQ(segs[0].phrases, (std::vector<std::int64_t>{0, 1})) << c.name;
            EXPECT_EQ(segs[0].words, (std::vector<std::int64_t>{0, 1, 2, 3})) << c.name;
            EXPECT_DOUBLE_EQ(segs[0].last, 1.3) << c.name;
            EXPECT_TRUE(segs[0].core) << c.name;
        }
    }
}

TEST(SolverSegments, ThePayoffOpensItsOwnSegmentButTheNextPhraseMayJoinIt) {
    test::TakeSpec spec;
    spec.phrases = {"we built a tool", "that edits videos", "while you sleep."};
    // A pause of 0.1 s is short enough to join all three phrases, so the break before phrase 1 can
    // only come from its being the payoff.
    spec.pause = 0.1;
    const TakeMap take = makeTake(spec);
    Plan plan;
    plan.hook = 0;
    plan.body = {1, 2};
    plan.payoff = 1;
    const auto segs = Solver::segments(take, plan);
    ASSERT_EQ(phraseLists(segs), (std::vector<std::vector<std::int64_t>>{{0}, {1, 2}}));
    ASSERT_TRUE(segs[1].moment.has_value());
    // The moment is measured from the segment's first word, so without an event it is 0. Phrase 2
    // joining behind the payoff does not shift it.
    EXPECT_EQ(*segs[1].moment, 0.0);
    EXPECT_TRUE(segs[1].core);
    EXPECT_DOUBLE_EQ(segs[1].last, take.words.back().end);
}

TEST(SolverSegments, PayoffMomentComesFromAnEventNearThePayoff) {
    test::TakeSpec spec;
    spec.phrases = {"first line here.", "the payoff line."};
    spec.lead = 0.5;
    spec.pause = 1.5;
    const TakeMap take = makeTake(spec);  // payoff starts at 0.5 + 1.4 + 1.5 = 3.4
    const double start = take.phrases[1].start;
    const double end = take.phrases[1].end;
    struct Case {
        std::optional<double> event;
        double moment;
    };
    // An event counts from 1.5 s before the payoff starts up to its end, both limits included, and
    // the moment is the event minus the start. With the start at 3.4, an event at 1.9 gives -1.5
    // and one at 3.9 gives 0.5; one at 1.8 or just past the end is ignored and gives 0.
    const std::vector<Case> cases{
        {std::nullopt, 0},  {start - 1.5, -1.5}, {start - 1.6, 0},
        {start + 0.5, 0.5}, {end, end - start},  {end + 0.01, 0},
    };
    for (const auto& c : cases) {
        Plan plan;
        plan.hook = 0;
        plan.payoff = 1;
        plan.payoffEvent = c.event;
        const auto segs = Solver::segments(take, plan);
        ASSERT_EQ(segs.size(), 2u);
        EXPECT_FALSE(segs[0].moment.has_value());
        ASSERT_TRUE(segs[1].moment.has_value());
        EXPECT_NEAR(*segs[1].moment, c.moment, 1e-12) << (c.event ? *c.event : -1);
    }
}

// An id the take does not have is refused, naming it and its place in the plan, rather than
// left out (which made a reel with a hole of silence where the line was meant to be).
TEST(SolverSegments, IdsThatNameNoPhraseAreRefused) {
    const TakeMap take = makeTake(test::sampleSpec());
    struct Case {
        std::int64_t hook;
        std::vector<std::int64_t> body;
        std::optional<std::int64_t> payoff, loopLine;
        std::string failure;
    };
    // The first row is a valid plan and must raise nothing. In the last row no id exists in the
    // take, and the general message takes the place of one naming the hook. Each of the other rows
    // has one bad id, and the message must name the plan field it came from.
    const std::vector<Case> cases{
        {0, {1, 2}, 3, 4, ""},
        {-1, {1, 2}, 3, std::nullopt, "the plan's hook names phrase -1, which this take does not have"},
        {0, {1, -1, -1}, 3, std::nullopt, "the plan's body names phrase -1, which this take does not have"},
        {0, {1}, 97, std::nullopt, "the plan's payoff names phrase 97, which this take does not have"},
        {0, {1}, std::nullopt, 98, "the plan's loopLine names phrase 98, which this take does not have"},
        {99, {98}, 97, std::nullopt, "the plan names no phrases in this take"},
    };
    for (const Case& c : cases) {
        Plan plan;
        plan.hook = c.hook;
        plan.body = c.body;
        plan.payoff = c.payoff;
        plan.loopLine = c.loopLine;
        // Stays empty unless a Failure is caught, so an empty expected text means the plan was
        // accepted.
        std::string failure;
        try {
            Solver::segments(take, plan);
        } catch (const Solver::Failure& f) {
            failure = f.description();
        }
        EXPECT_EQ(failure, c.failure) << c.hook;
    }
}

TEST(SolverSegments, PhrasesOfOnlyFillersGiveNoSegments) {
    test::TakeSpec spec;
    // Both ids exist in the take, so nothing is refused; every word is skipped as a filler and the
    // list comes back empty. Callers have to expect that: cheapestPlacement, for one, gives no
    // solution for an empty list.
    spec.phrases = {"Um, so.", "Okay um."};
    const TakeMap take = makeTake(spec);
    Plan plan;
    plan.hook = 0;
    plan.body = {1};
    EXPECT_TRUE(Solver::segments(take, plan).empty());
}

}  // namespace
}  // namespace tavo
