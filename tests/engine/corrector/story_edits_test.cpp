/*
 * Covers the edits made on behalf of a story. apply rewrites words from a list of corrections,
 * match finds the runs of words that a kept piece covers, and trim splits phrases into such runs.
 * trim returns a new take but changes the story it is given: new phrase ids replace the old one in
 * keep, the payoff and the callouts, so take and story must be used together afterwards. Words cut
 * by a trim stay in the word list and merely belong to no phrase.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/corrector/corrector.h"
#include "take_fixture.h"

namespace tavo {
namespace {

using test::PhraseWords;

// Puts id and text into one string, so that a single comparison checks the order, ids and wording
// of the phrases.
std::vector<std::string> phraseTexts(const TakeMap& take) {
    std::vector<std::string> out;
    for (const auto& p : take.phrases) out.push_back(std::to_string(p.id) + ": " + p.text);
    return out;
}

// With a phrase id only the first occurrence in that phrase is replaced; without one, every
// occurrence in the take is. The search continues behind each replacement, since "sync engine"
// contains "sync" and would otherwise be found again.
TEST(CorrectorApply, CorrectionsWithAndWithoutAPhrase) {
    const std::vector<PhraseWords> phrases{{3, {"so", "the", "sync", "works"}}, {4, {"sync", "and", "sync"}}};
    struct Case {
        std::string name;
        std::vector<Correction> corrections;
        std::vector<std::string> result;
    };
    // In the ordered case "the cloud" exists only because the first correction turned "sync" into
    // "cloud"; run the other way round, the second would find nothing.
    const std::vector<Case> cases{
        {"first occurrence in its phrase only", {{"sync", "Sync", 4}}, {"3: so the sync works", "4: Sync and sync"}},
        {"every occurrence, once each",
         {{"sync", "sync engine", std::nullopt}},
         {"3: so the sync engine works", "4: sync engine and sync engine"}},
        {"by letters, across words",
         {{"the-sync", "our app", std::nullopt}},
         {"3: so our app works", "4: sync and sync"}},
        {"in order, each on the last one's result",
         {{"sync", "cloud", 3}, {"the cloud", "our cloud", 3}},
         {"3: so our cloud works", "4: sync and sync"}},
        {"unknown phrase", {{"sync", "Sync", 8}}, {"3: so the sync works", "4: sync and sync"}},
        {"meant of only spaces", {{"sync", "   ", std::nullopt}}, {"3: so the sync works", "4: sync and sync"}},
        {"heard without letters", {{"--", "x", std::nullopt}}, {"3: so the sync works", "4: sync and sync"}},
    };
    for (const auto& c : cases) {
        TakeMap take = test::takeOf(phrases);
        testing::internal::CaptureStderr();
        TakeMap out = Corrector::apply(c.corrections, take);
        // Corrections that find nothing or cannot be used are passed over silently.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
        EXPECT_EQ(phraseTexts(out), c.result) << c.name;
        test::expectConsistent(out);
    }
}

// The words of a piece must turn up in order with nothing but filler between them; a skipped
// filler ends one run and starts the next. "really" is no filler, so that piece fails as a whole.
// "you know", "sort of" and "like" are skipped too, although Corrector::fillers() does not list
// them, and "like" stays when the piece itself contains it.
TEST(CorrectorMatch, RunsAroundFillerWords) {
    struct Case {
        std::string piece;
        std::vector<std::string> words;
        // One half-open range for each unbroken run, or nullopt when the piece cannot be matched
        // completely.
        std::optional<std::vector<IndexRange>> runs;
    };
    const std::vector<Case> cases{
        {"we shipped it",
         {"we", "um", "shipped", "you", "know", "it"},
         std::vector<IndexRange>{{0, 1}, {2, 3}, {5, 6}}},
        {"it works", {"it", "sort", "of,", "works"}, std::vector<IndexRange>{{0, 1}, {3, 4}}},
        {"we", {"Um,", "we"}, std::vector<IndexRange>{{1, 2}}},
        {"I like it", {"I", "like", "it"}, std::vector<IndexRange>{{0, 3}}},  // its own "like" stays
        {"I love it", {"I", "like", "love", "it"}, std::vector<IndexRange>{{0, 1}, {2, 4}}},
        {"we shipped", {"we", "really", "shipped"}, std::nullopt},
        {"we it", {"we", "um"}, std::nullopt},
        {"...", {"..."}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<Word> words;
        for (const auto& w : c.words) words.push_back(Word{w, 0, 0, 1});
        EXPECT_EQ(Corrector::match(c.piece, words, {0, static_cast<std::int64_t>(words.size())}), c.runs) << c.piece;
    }
}

// Points the payoff and the only callout at the same phrase, so that a test can see both follow
// when its id changes.
Story storyKeeping(std::vector<std::int64_t> keep, std::int64_t payoffAndCallout, std::vector<Trim> trims) {
    Story story;
    story.keep = std::move(keep);
    story.payoff = payoffAndCallout;
    story.callouts = {Callout{payoffAndCallout, "Shipped", "It is out.", "bolt.fill"}};
    story.trims = std::move(trims);
    return story;
}

// Phrase 7 falls into three runs, numbered 7 × 10 + 10000 + k: 10070, 10071 and 10072.
TEST(CorrectorTrim, SplitsPhrasesIntoKeptRunsAndRewritesTheStory) {
    const std::vector<PhraseWords> phrases{
        {3, {"hello"}}, {7, {"we", "um", "shipped", "you", "know", "it"}}, {9, {"bye"}}};
    // The same cut written in two ways: one piece that reaches across both fillers, or two pieces
    // with "you know" between them. Both have to give the same phrases and ids.
    for (const auto& keep : std::vector<std::vector<std::string>>{{"we shipped it"}, {"we shipped", "it"}}) {
        TakeMap take = test::takeOf(phrases);
        Story story = storyKeeping({3, 7, 9}, 7, {Trim{7, keep}});
        TakeMap out = Corrector::trim(take, story);
        EXPECT_EQ(phraseTexts(out),
                  (std::vector<std::string>{"3: hello", "10070: we", "10071: shipped", "10072: it", "9: bye"}));
        // Nothing is removed from the word list; the phrase ranges alone say what is kept.
        EXPECT_EQ(out.words.size(), take.words.size());
        // Counted over the whole take: hello, we, um, shipped makes "shipped" word 3.
        EXPECT_EQ(out.phrases[2].words, (IndexRange{3, 4}));
        EXPECT_EQ(out.phrases[2].start, take.words[3].start);
        EXPECT_EQ(story.keep, (std::vector<std::int64_t>{3, 10070, 10071, 10072, 9}));
        // A reference to a phrase that was split moves to the first of its runs.
        EXPECT_EQ(story.payoff, 10070);
        EXPECT_EQ(story.callouts[0].phrase, 10070);
        EXPECT_EQ(story.trims->size(), 1u);
    }
}

// "snap Shot" is two words where the take has one, yet it is found by letters as a single run.
// "my" is in no piece, so it drops out of the phrases although it is no filler.
TEST(CorrectorTrim, PieceFoundByPlainSearchIsOneRun) {
    TakeMap take = test::takeOf({{2, {"my", "SnapShot", "tool"}}});
    Story story = storyKeeping({2}, 2, {Trim{2, {"snap Shot", "tool"}}});
    TakeMap out = Corrector::trim(take, story);
    EXPECT_EQ(phraseTexts(out), (std::vector<std::string>{"10020: SnapShot", "10021: tool"}));
}

// A trim applies to its phrase completely or not at all. "we" is found in phrase 7 but "we
// launched" is not, and cutting to the found piece alone would lose words that the trim wanted to
// keep.
TEST(CorrectorTrim, MissingPieceKeepsThePhraseWholeAndSaysSo) {
    TakeMap take = test::takeOf({{7, {"we", "um", "shipped", "you", "know", "it"}}, {8, {"and", "um", "more"}}});
    Story story = storyKeeping({7, 8}, 7, {Trim{7, {"we", "we launched"}}, Trim{8, {"and more"}}});
    testing::internal::CaptureStderr();
    TakeMap out = Corrector::trim(take, story);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "director: trim: \"we launched\" not found in [7] we um shipped you know it; keeping it whole\n");
    // The other trim still runs; the failed one leaves no trace, not even its found piece.
    EXPECT_EQ(phraseTexts(out),
              (std::vector<std::string>{"7: we um shipped you know it", "10080: and", "10081: more"}));
    EXPECT_EQ(story.keep, (std::vector<std::int64_t>{7, 10080, 10081}));
    EXPECT_EQ(story.payoff, 7);
}

// A trim with an empty list of pieces leaves its phrase whole; it is not read as an order to drop
// the phrase.
TEST(CorrectorTrim, NothingToDo) {
    const std::vector<PhraseWords> phrases{{1, {"a", "um", "b"}}};
    struct Case {
        std::string name;
        std::optional<std::vector<Trim>> trims;
    };
    const std::vector<Case> cases{
        {"no trims", std::nullopt},
        {"empty trims", std::vector<Trim>{}},
        {"unknown phrase", std::vector<Trim>{{5, {"a"}}}},
        {"nothing to keep", std::vector<Trim>{{1, {}}}},
    };
    for (const auto& c : cases) {
        TakeMap take = test::takeOf(phrases);
        Story story = storyKeeping({1}, 1, {});
        // Set separately because storyKeeping takes a plain list and cannot express that there are
        // no trims at all.
        story.trims = c.trims;
        TakeMap out = Corrector::trim(take, story);
        EXPECT_EQ(phraseTexts(out), (std::vector<std::string>{"1: a um b"})) << c.name;
        EXPECT_EQ(story.keep, (std::vector<std::int64_t>{1})) << c.name;
    }

    // Once split, a phrase's old id is gone, so a second trim for it finds nothing.
    TakeMap take = test::takeOf(phrases);
    Story story = storyKeeping({1}, 1, {Trim{1, {"a b"}}, Trim{1, {"a"}}});
    TakeMap out = Corrector::trim(take, story);
    // Had the second trim been applied as well, only "a" would be left.
    EXPECT_EQ(phraseTexts(out), (std::vector<std::string>{"10010: a", "10011: b"}));
}

TEST(CorrectorTrim, IdsStayUniqueWhenAPhraseSplitsIntoElevenRunsOrMore) {
    // Phrase 2 splits into 12 runs; under p × 10 + 10000 + k alone its 11th and 12th would take
    // 10030 and 10031, the ids of phrase 3's own pieces.
    std::vector<std::string> words, piece;
    // An "um" between neighbours breaks the twelve words into twelve runs, while the single piece
    // built below lists them without filler.
    for (int i = 0; i < 12; ++i) {
        if (i) words.push_back("um");
        words.push_back("w" + std::to_string(i));
        piece.push_back("w" + std::to_string(i));
    }
    std::string pieceText;
    for (const auto& w : piece) pieceText += (pieceText.empty() ? "" : " ") + w;
    TakeMap take = test::takeOf({{2, words}, {3, {"x", "um", "y"}}});
    Story story = storyKeeping({2, 3}, 3, {Trim{2, {pieceText}}, Trim{3, {"x y"}}});
    TakeMap out = Corrector::trim(take, story);

    std::vector<std::int64_t> ids;
    for (const auto& p : out.phrases) ids.push_back(p.id);
    // Phrase 2 uses up 10020 to 10029. Its last two runs go on at 10040, which is (3 + 1) × 10 +
    // 10000 and so lies past the ten numbers that belong to phrase 3, the highest id in the take.
    const std::vector<std::int64_t> expected{10020, 10021, 10022, 10023, 10024, 10025, 10026,
                                             10027, 10028, 10029, 10040, 10041, 10030, 10031};
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(std::set<std::int64_t>(ids.begin(), ids.end()).size(), ids.size());
    // The story keeps the order of the take, not numeric order: 10040 and 10041 come before 10030.
    EXPECT_EQ(story.keep, expected);
    EXPECT_EQ(story.payoff, 10030);
    EXPECT_EQ(out.phrases[10].text, "w10");
    EXPECT_EQ(out.phrases[11].text, "w11");

    // A formula id some phrase of the take already has is not handed out again.
    take = test::takeOf({{1, {"a", "um", "b"}}, {10011, {"c"}}});
    story = storyKeeping({1, 10011}, 1, {Trim{1, {"a b"}}});
    out = Corrector::trim(take, story);
    ids.clear();
    for (const auto& p : out.phrases) ids.push_back(p.id);
    // The second run would be 10011, which a phrase already has. It gets 110120 instead, that is
    // (10011 + 1) × 10 + 10000, again past the numbers of the highest id.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{10010, 110120, 10011}));
}

}  // namespace
}  // namespace tavo
