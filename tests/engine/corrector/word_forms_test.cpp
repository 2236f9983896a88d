/*
 * Pins down the forms to which the corrector reduces text before comparing it: bare letters, a key
 * for the sound, the terms found in a theme, and the set of filler words. The functions work on
 * their argument alone, so the tests are plain lists of inputs and expected results.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/corrector/corrector.h"

namespace tavo {
namespace {

// Spaces go as well, which lets a match run across word boundaries. An accent written as a
// separate mark comes out the same as the single character, so both spellings compare equal.
TEST(CorrectorWordForms, LettersKeepOnlyLowerCasedLettersAndNumbers) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Snap-Shot", "snapshot"},
        {"A.I.", "ai"},
        {"  iOS 18! ", "ios18"},
        {"\u00c9COLE d'\u00e9t\u00e9", "\u00e9coled\u00e9t\u00e9"},
        {"cafe\u0301", "caf\u00e9"},       // a decomposed accent stays with its letter
        {"\u0663\u0664", "\u0663\u0664"},  // digits of any script
        {"\u2014 \u2026", ""},
    };
    for (const auto& [text, letters] : cases) EXPECT_EQ(Corrector::letters(text), letters) << text;
}

// Similar consonants share a letter, vowels survive only at the front, and doubled letters shrink
// to one: "phone" gives fn, and "coca" becomes k-k and then k. A key can be empty although the
// text has letters, as for "why".
TEST(CorrectorWordForms, SoundAlikeKeys) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"phone", "fn"},
        {"church", "krk"},
        {"ghost", "jst"},
        {"xerox", "ksrks"},
        {"coca", "k"},
        {"why", ""},
        {"2000", "20"},
        {"Kubernetes cluster", "kbrntsklstr"},
        {"AI", "a"},
        {"cooper netties", "kprnts"},
        {"Kubernetes", "kbrnts"},
        {"jason", "jsn"},
        {"JSON", "jsn"},
        {"open clock", "opnklk"},
        {"OpenClaw", "opnkl"},
        {"get hub", "jtub"},  // squeezing starts afresh in each run
        {"GitHub", "jtb"},
        {"kitchen", "kn"},  // "tch" → "ch" → "c" → "k", then the doubled "k" goes
        {"judge", "j"},
        {"", ""},
        {"!?", ""},
    };
    for (const auto& [text, key] : cases) EXPECT_EQ(Corrector::key(text), key) << text;
}

// Neighbouring capitalised words join into one term of at most three, so "Max" stands alone after
// "Nimbus Sync Pro". A capital that merely opens a sentence does not count, which is why "Who? Me.
// Go big" yields nothing. A straight apostrophe stays in the term; a curly one ends it.
TEST(CorrectorWordForms, VocabularyFromTheTheme) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"A demo of Acme Cloud's new sync API for iOS 18 teams", {"Acme Cloud's", "API", "iOS", "18"}},
        {"Meet our new app, Nimbus Sync Pro Max", {"Nimbus Sync Pro", "Max"}},
        // The first token counts only when special; a repeated term is listed once.
        {"macOS tips: macOS (and Linux) with \u201cGitHub\u201d", {"macOS", "Linux", "GitHub"}},
        {"Showing Tavo\u2019s editor to Tavo Fans", {"Tavo", "Tavo Fans"}},
        {"Who? Me. Go big", {}},
        {"", {}},
    };
    for (const auto& [theme, terms] : cases) EXPECT_EQ(Corrector::vocabulary(theme), terms) << theme;
}

// Compared as a whole, so adding or removing a filler word means changing this list too.
TEST(CorrectorWordForms, FillerWords) {
    EXPECT_EQ(Corrector::fillers(), (std::set<std::string>{"um", "uh", "uhm", "umm", "erm", "er", "ah"}));
}

}  // namespace
}  // namespace tavo
