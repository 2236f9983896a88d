#include "engine/take/phrases.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

struct Case {
    const char* name;
    std::vector<Word> words;
    std::vector<std::pair<std::int64_t, std::int64_t>> expected;  // word ranges of the phrases
};

Word w(const char* text, double start, double end) { return Word{text, start, end, 1.0}; }

// Words of 0.4 s each with 0.05 s gaps, from `from` to about `to`, the last one called `last`.
std::vector<Word> steady(double from, double to, const char* last = "x") {
    std::vector<Word> out;
    for (double t = from; t + 0.4 <= to + 1e-9; t += 0.45) out.push_back(w("x", t, t + 0.4));
    out.back().text = last;
    return out;
}

std::vector<Case> cases() {
    std::vector<Case> c;
    c.push_back({"one word", {w("hi", 0, 0.3)}, {{0, 1}}});
    c.push_back(
        {"a short sentence joins the next", {w("Hi.", 0, 0.3), w("I'm", 0.35, 0.5), w("Ana.", 0.55, 0.9)}, {{0, 3}}});
    c.push_back({"a pause of exactly the limit cuts", {w("one", 0, 0.75), w("two", 1.0, 1.75)}, {{0, 1}, {1, 2}}});
    c.push_back({"a shorter pause does not", {w("one", 0, 0.75), w("two", 0.99, 1.74)}, {{0, 2}}});
    {
        // 8 s without pauses; "first," ends at 3.9 s and "then," at 6.5 s: the split takes the
        // clause mark nearer the middle (4.0 s).
        std::vector<Word> ws;
        for (int i = 0; i < 16; ++i) ws.push_back(w("x", i * 0.5, i * 0.5 + 0.5));
        ws[7].end = 3.9, ws[8].start = 3.9;
        ws[7].text = "first,";
        ws[12].end = 6.5, ws[13].start = 6.5;
        ws[12].text = "then,";
        c.push_back({"a long run splits at the clause mark nearest its middle", ws, {{0, 8}, {8, 16}}});
        for (auto& x : ws) x.text = "x";
        ws[3].end = 1.8;  // the widest gap (0.2 s), 2.2 s from the middle: 0.2 − 0.11
        ws[9].end = 4.9;  // 0.1 s gap right next to the middle: 0.1 − 0.045, less
        c.push_back({"without clause marks it splits at the best pause", ws, {{0, 4}, {4, 16}}});
    }
    {
        std::vector<Word> ws;
        for (int i = 0; i < 14; ++i) ws.push_back(w("x", i * 0.5, i * 0.5 + 0.5));
        ws[0].text = "a,";  // the left side would last 0.5 s only
        c.push_back({"a clause mark too near the start is not used", ws, {{0, 7}, {7, 14}}});
    }
    {
        // Runs of 2 s, a 0.4 s run after a 0.3 s pause, then a 0.5 s pause and 2 s more.
        std::vector<Word> ws = steady(0, 2);
        const std::size_t a = ws.size();
        ws.push_back(w("x", ws.back().end + 0.3, ws.back().end + 0.7));
        const double next = ws.back().end + 0.5;
        for (auto x : steady(next, next + 2)) ws.push_back(x);
        const auto n = static_cast<std::int64_t>(ws.size()), ia = static_cast<std::int64_t>(a);
        c.push_back({"a short run joins across the weaker boundary", ws, {{0, ia + 1}, {ia + 1, n}}});
        ws[a - 1].text = "x?";
        c.push_back({"a sentence end strengthens its boundary", ws, {{0, ia}, {ia, n}}});
    }
    c.push_back({"a short phrase whose joins would be too long stays",
                 {w("a", 0, 5.9), w("b", 6.3, 6.5), w("c", 6.9, 12.8)},
                 {{0, 1}, {1, 2}, {2, 3}}});
    c.push_back({"nothing", {}, {}});
    return c;
}

TEST(Phrases, GroupsWordsAsSpoken) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto ps = TakeAnalyzer::phrases(c.words, 0.25, 0.6, 6.0);
        ASSERT_EQ(ps.size(), c.expected.size());
        for (std::size_t i = 0; i < ps.size(); ++i) {
            EXPECT_EQ(ps[i].id, static_cast<std::int64_t>(i));
            EXPECT_EQ(ps[i].words, (IndexRange{c.expected[i].first, c.expected[i].second}));
            EXPECT_EQ(ps[i].start, c.words[std::size_t(c.expected[i].first)].start);
            EXPECT_EQ(ps[i].end, c.words[std::size_t(c.expected[i].second - 1)].end);
        }
    }
}

TEST(Phrases, TextJoinsTheWordsAsWritten) {
    const auto ps =
        TakeAnalyzer::phrases({w("Hi.", 0, 0.3), w("I'm", 0.35, 0.5), w("Ana.", 0.55, 0.9)}, 0.25, 0.6, 6.0);
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0].text, "Hi. I'm Ana.");
}

TEST(Phrases, EmptyTextsAndDisorderStillCoverEveryWord) {
    const std::vector<Word> ws = {w("", 3, 3.5), w("a", 0, 0.2), w("", 1, 1.1), w("b.", 0.5, 9)};
    const auto ps = TakeAnalyzer::phrases(ws, 0.25, 0.6, 6.0);
    std::int64_t next = 0;
    for (const auto& p : ps) {
        EXPECT_EQ(p.words.lower, next);
        next = p.words.upper;
    }
    EXPECT_EQ(next, 4);
}

}  // namespace
}  // namespace tavo
