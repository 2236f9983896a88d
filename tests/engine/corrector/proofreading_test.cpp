/*
 * Checks the steps behind a single proposed fix: finding the heard words, putting the new ones in
 * their place, and deciding whether the fix is acceptable at all. Locating yields a half-open
 * range of word indexes, the same form that replacing takes. Replacing changes the take in place
 * and has to keep words, times and phrases in step. Accepting looks only at the fix and the
 * vocabulary, so it needs no take.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/corrector/corrector.h"
#include "take_fixture.h"

namespace tavo {
namespace {

using test::PhraseWords;

// Case, punctuation and word boundaries drop out of the comparison, but a match has to cover whole
// words. "ja sonny" starts with the letters of "jason" and still is not found, because the match
// would end inside "sonny".
TEST(CorrectorLocate, FindsTheEarliestRunByLetters) {
    struct Case {
        std::string heard;
        std::vector<std::string> words;
        IndexRange range;
        // Counted from the start of the word list, not of the searched range: searching {1, 3}
        // finds {2, 3}.
        std::optional<IndexRange> found;
    };
    // A heard text without letters finds nothing, even when the identical word is there.
    const std::vector<Case> cases{
        {"open A.I.", {"Open", "AI", "is"}, {0, 3}, IndexRange{0, 2}},
        {"go go", {"go", "go", "go"}, {0, 3}, IndexRange{0, 2}},
        {"snap shot", {"a", "SnapShot"}, {0, 2}, IndexRange{1, 2}},
        {"jason", {"jason", "x", "jason"}, {1, 3}, IndexRange{2, 3}},
        {"jason", {"ja", "sonny"}, {0, 2}, std::nullopt},
        {"jason", {"jason"}, {0, 0}, std::nullopt},
        {"...", {"..."}, {0, 1}, std::nullopt},
        {"jason", {"jason"}, {0, 5}, IndexRange{0, 1}},  // a range past the words is cut to them
    };
    for (const auto& c : cases) {
        std::vector<Word> words;
        for (const auto& w : c.words) words.push_back(Word{w, 0, 0, 1});
        EXPECT_EQ(Corrector::locate(c.heard, words, c.range), c.found) << c.heard;
    }
}

// The replaced words span 1.0 to 2.0, and the new ones divide that second by length. "JSON" and
// "file," come to 4 + 5 = 9 characters, so the boundary falls at 1 + 4/9. The comma was in neither
// argument; it comes over from the last word replaced.
TEST(CorrectorReplace, SharesTheSpanByCharactersAndCarriesTrailingPunctuation) {
    TakeMap take;
    take.words = {{"open", 0.0, 1.0, 0.9}, {"jason", 1.0, 1.5, 0.4}, {"file,", 1.5, 2.0, 0.7}, {"now", 2.0, 2.5, 0.9}};
    take.phrases = {{0, "open jason file, now", 0.0, 2.5, {0, 4}}};
    Corrector::replace(take, {1, 3}, "JSON file");
    ASSERT_EQ(take.words.size(), 4u);
    EXPECT_EQ(take.words[1].text, "JSON");
    EXPECT_DOUBLE_EQ(take.words[1].start, 1.0);
    EXPECT_NEAR(take.words[1].end, 1.0 + 4.0 / 9.0, 1e-12);
    EXPECT_EQ(take.words[2].text, "file,");
    EXPECT_NEAR(take.words[2].start, 1.0 + 4.0 / 9.0, 1e-12);
    EXPECT_DOUBLE_EQ(take.words[2].end, 2.0);
    // Replaced words get full confidence, whatever the heard ones had, here 0.4 and 0.7.
    EXPECT_EQ(take.words[1].confidence, 1.0);
    EXPECT_EQ(take.words[2].confidence, 1.0);
    EXPECT_EQ(take.phrases[0].text, "open JSON file, now");
}

// A sentence starts at the first word or after a word that ends in sentence punctuation, even with
// a space behind it. Upper-casing works beyond ASCII, and a text that begins with a digit stays as
// it is. "ios/macos" keeps its lower case even in first place.
TEST(CorrectorReplace, CapitalisesOnlyASentencesFirstWord) {
    struct Case {
        std::vector<std::string> words;
        IndexRange range;
        std::string text;
        std::string result;
    };
    const std::vector<Case> cases{
        {{"kube", "rocks"}, {0, 1}, "kubernetes", "Kubernetes rocks"},
        {{"done.", "kube", "rocks"}, {1, 2}, "kubernetes", "done. Kubernetes rocks"},
        {{"done?! ", "kube"}, {1, 2}, "kubernetes", "done?!  Kubernetes"},
        {{"the", "kube"}, {1, 2}, "kubernetes", "the kubernetes"},
        {{"I", "s", "o"}, {0, 3}, "ios/macos", "ios/macos"},
        {{"\u00e9t\u00e9", "x"}, {0, 1}, "\u00e9t\u00e9", "\u00c9t\u00e9 x"},
        {{"2fa", "now"}, {0, 1}, "2fa", "2fa now"},
        // Only trailing punctuation moves: the opening quotation mark is lost.
        {{"\u201cjason", "file\u201d"}, {0, 2}, "JSON file", "JSON file\u201d"},
        {{"done?!"}, {0, 1}, "finished", "Finished?!"},
    };
    for (const auto& c : cases) {
        std::vector<PhraseWords> phrases{{0, c.words}};
        TakeMap take = test::takeOf(phrases);
        Corrector::replace(take, c.range, c.text);
        // Joined from the words themselves, so a space kept inside "done?! " shows up as two
        // spaces in the result.
        EXPECT_EQ(test::wordTexts(take), c.result) << c.text;
    }
}

// Phrases hold index ranges into the word list, so a change in the number of words must shift the
// later ones. Here two words become three, and the last phrase moves from {5, 6} to {6, 7}.
TEST(CorrectorReplace, RemapsEveryPhrase) {
    // Straddling a boundary: the new words go wholly to the earlier phrase.
    TakeMap take = test::takeOf({{0, {"a", "b", "c"}}, {1, {"d", "e"}}, {2, {"f"}}});
    Corrector::replace(take, {2, 4}, "x y z");
    EXPECT_EQ(take.phrases[0].words, (IndexRange{0, 5}));
    EXPECT_EQ(take.phrases[0].text, "a b x y z");
    EXPECT_EQ(take.phrases[1].words, (IndexRange{5, 6}));
    EXPECT_EQ(take.phrases[1].text, "e");
    EXPECT_EQ(take.phrases[2].words, (IndexRange{6, 7}));
    test::expectConsistent(take);

    // Swallowing a later phrase whole still leaves it one word.
    take = test::takeOf({{0, {"a", "b", "c"}}, {1, {"d"}}});
    // Only "a" and "x" remain, and both phrases claim index 1. The ranges overlap on purpose,
    // since an empty range would break the rule that a phrase has at least one word.
    Corrector::replace(take, {1, 4}, "x");
    EXPECT_EQ(test::wordTexts(take), "a x");
    EXPECT_EQ(take.phrases[0].words, (IndexRange{0, 2}));
    EXPECT_EQ(take.phrases[1].words, (IndexRange{1, 2}));
    test::expectConsistent(take);

    // Untouched phrases are rebuilt from their (trimmed) words too.
    take = test::takeOf({{0, {"a "}}, {1, {"jason"}}});
    Corrector::replace(take, {1, 2}, "JSON");
    EXPECT_EQ(take.phrases[0].text, "a");

    // A text without pieces changes nothing.
    take = test::takeOf({{0, {"a", "b"}}});
    TakeMap before = take;
    // Three spaces split into no words; taken as a replacement they would simply delete "a".
    Corrector::replace(take, {0, 1}, "   ");
    EXPECT_EQ(test::wordTexts(take), test::wordTexts(before));
}

// The meant text must equal a vocabulary term by letters, so "J.S.O.N." counts as "JSON", and the
// heard text must have a similar sound key. "cooper netties" gives kprnts and "Kubernetes" kbrnts,
// one letter apart. Equal letters on both sides are refused, as only the case would change.
TEST(CorrectorAccept, OnlyTowardsAVocabularyTermThatSoundsAlike) {
    struct Case {
        Corrector::Fix fix;
        std::vector<std::string> vocabulary;
        bool accepted;
    };
    const std::vector<Case> cases{
        {{1, "cooper netties", "Kubernetes"}, {"Kubernetes"}, true},  // keys 1 apart, limit 3
        {{1, "cabernet", "kubernetes"}, {"Kubernetes"}, true},
        {{1, "cucumber", "Kubernetes"}, {"Kubernetes"}, false},  // 4 apart
        {{1, "json", "JSON"}, {"JSON"}, false},                  // case only
        {{1, "Jason", "J.S.O.N."}, {"JSON"}, true},
        {{1, "jason", "JSON"}, {"YAML"}, false},
        {{1, "jason", "JSON"}, {}, false},
        {{1, "", "JSON"}, {"JSON"}, false},
        {{1, "jason", "..."}, {"..."}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Corrector::accept(c.fix, c.vocabulary), c.accepted) << c.fix.heard << " → " << c.fix.meant;
    }
}

}  // namespace
}  // namespace tavo
