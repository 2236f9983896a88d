// The promo film's tight edit: which phrases become one clip, where each clip is cut around its
// words, the held last picture, the punches and the length on the frame grid.
#include <gtest/gtest.h>

#include "engine/solver/solver.h"

namespace tavo {
namespace {

// Words given as (start, end); phrases as (id, first word, word count).
TakeMap takeOf(const std::vector<std::pair<double, double>>& words,
               const std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>>& phrases, double duration) {
    TakeMap t;
    t.duration = duration;
    for (const auto& [s, e] : words) t.words.push_back(Word{"w", s, e, 1.0});
    for (const auto& [id, first, count] : phrases) {
        Phrase p;
        p.id = id;
        p.words = {first, first + count};
        p.start = t.words[static_cast<std::size_t>(first)].start;
        p.end = t.words[static_cast<std::size_t>(first + count - 1)].end;
        t.phrases.push_back(p);
    }
    return t;
}

Plan planOf(std::int64_t hook, std::vector<std::int64_t> body, std::optional<std::int64_t> loop = std::nullopt) {
    Plan p;
    p.hook = hook;
    p.body = std::move(body);
    p.loopLine = loop;
    return p;
}

TEST(TightEdit, PhrasesJoinOnlyWhenSpokenAsOneRun) {
    struct Case {
        const char* name;
        double secondStart;  // start of phrase 2's word (phrase 1's word ends at 2.0)
        bool keepMiddle;     // phrase 3 lies between them in the word list
        std::size_t clips;
    };
    const Case cases[] = {
        {"0.45 s apart joins", 2.45, true, 1},
        {"0.46 s apart is cut", 2.46, true, 2},
        {"an unkept phrase between them is cut", 2.3, false, 2},
    };
    for (const Case& c : cases) {
        // Words: phrase 1 = word 0, phrase 3 = word 1 (only in the word list when kept apart),
        // phrase 2 = the next word.
        TakeMap take = c.keepMiddle ? takeOf({{1.0, 2.0}, {c.secondStart, 3.0}}, {{1, 0, 1}, {2, 1, 1}}, 10)
                                    : takeOf({{1.0, 2.0}, {2.1, 2.2}, {c.secondStart, 3.0}},
                                             {{1, 0, 1}, {3, 1, 1}, {2, 2, 1}}, 10);
        const Edit e = Solver::tighten(take, planOf(1, {2}), 30);
        EXPECT_EQ(e.voice.size(), c.clips) << c.name;
    }
}

TEST(TightEdit, ClipsAreCutAroundTheirWordsInSpokenOrder) {
    // Kept: words 1, 3 and 4 (phrases 11, 13, 14); words 0 and 2 belong to phrases not kept.
    // Word 2 starts 0.05 s after word 1 ends; word 3 starts 0.03 s after word 2 ends; word 4 is
    // the take's last.
    const TakeMap take = takeOf({{0.5, 1.0}, {1.2, 2.0}, {2.05, 2.5}, {2.53, 3.5}, {5.0, 5.8}},
                                {{10, 0, 1}, {11, 1, 1}, {12, 2, 1}, {13, 3, 1}, {14, 4, 1}}, 5.85);
    // Out of spoken order, with a loop line outside the body and a payoff that is not kept.
    Plan plan = planOf(14, {11}, 13);
    plan.payoff = 12;
    const Edit e = Solver::tighten(take, plan, 30);
    ASSERT_EQ(e.voice.size(), 3u);
    // Phrase 11: a 0.06 s lead-in (room enough); the tail stops 0.01 s before word 2.
    EXPECT_NEAR(e.voice[0].src.start, 1.14, 1e-9);
    EXPECT_NEAR(e.voice[0].src.end, 2.04, 1e-9);
    // Phrase 13: only 0.03 s after word 2, so it starts 0.01 s after it; a full 0.1 s tail.
    EXPECT_NEAR(e.voice[1].src.start, 2.51, 1e-9);
    EXPECT_NEAR(e.voice[1].src.end, 3.6, 1e-9);
    // Phrase 14: the take's last word; its tail is cut at the take's end.
    EXPECT_NEAR(e.voice[2].src.start, 4.94, 1e-9);
    EXPECT_NEAR(e.voice[2].src.end, 5.85, 1e-9);
    // Back to back on the reel.
    EXPECT_DOUBLE_EQ(e.voice[0].at, 0);
    EXPECT_NEAR(e.voice[1].at, 0.9, 1e-9);
    EXPECT_NEAR(e.voice[2].at, 0.9 + 1.09, 1e-9);
    // Only the last picture clip lingers, and not past the take.
    EXPECT_EQ(e.picture[0], e.voice[0]);
    EXPECT_EQ(e.picture[1], e.voice[1]);
    EXPECT_NEAR(e.picture[2].src.end, 5.85, 1e-9);
    // Punches on the second and third clips, 1.07 then 1.0, the last to the end.
    ASSERT_EQ(e.moves.size(), 2u);
    EXPECT_EQ(e.moves[0].kind, Move::Kind::punch);
    EXPECT_DOUBLE_EQ(e.moves[0].from, 1.07);
    EXPECT_DOUBLE_EQ(e.moves[1].to, 1.0);
    EXPECT_DOUBLE_EQ(e.moves[0].end, e.voice[2].at);
    EXPECT_DOUBLE_EQ(e.moves[1].end, e.duration);
    EXPECT_EQ(e.style, "promo");
    EXPECT_TRUE(e.bars.empty());
    EXPECT_FALSE(e.drop);
}

TEST(TightEdit, LengthIsOnTheFrameGridAndTinyRunsAreLeftOut) {
    // One clip of exactly 10 s: 10.35 s is 310.5 frames, rounded up to 311.
    const TakeMap ten = takeOf({{0.06, 9.9}, {20, 21}}, {{1, 0, 1}, {2, 1, 1}}, 30);
    const Edit e = Solver::tighten(ten, planOf(1, {}), 30);
    ASSERT_EQ(e.voice.size(), 1u);
    EXPECT_NEAR(e.voice[0].length(), 10.0, 1e-9);
    EXPECT_NEAR(e.duration, 311.0 / 30, 1e-12);
    EXPECT_TRUE(e.moves.empty());

    // A 0.04 s word hemmed in by its neighbours makes no clip; the next clip moves up.
    const TakeMap tiny =
        takeOf({{1.0, 1.5}, {1.51, 1.55}, {1.56, 2.0}, {3.0, 4.0}}, {{1, 0, 1}, {2, 1, 1}, {3, 2, 1}, {4, 3, 1}}, 5);
    const Edit t = Solver::tighten(tiny, planOf(2, {4}), 30);
    ASSERT_EQ(t.voice.size(), 1u);
    EXPECT_DOUBLE_EQ(t.voice[0].at, 0);
    EXPECT_TRUE(t.moves.empty());

    // Nothing kept (and a phrase whose words lie outside the transcript): 0.35 s on the grid.
    TakeMap broken = takeOf({{1.0, 2.0}}, {{1, 0, 1}}, 5);
    broken.phrases[0].words = {3, 5};
    const Edit none = Solver::tighten(broken, planOf(1, {9}), 30);
    EXPECT_TRUE(none.voice.empty());
    EXPECT_TRUE(none.picture.empty());
    EXPECT_NEAR(none.duration, 11.0 / 30, 1e-12);
}

}  // namespace
}  // namespace tavo
