// The scoring that every recogniser figure rests on: spelling variants of one word count as that
// word, and nothing else is forgiven.
#include <gtest/gtest.h>

#include <sstream>

#include "support/word_alignment.h"

namespace tavo::test {
namespace {

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::vector<HeardWord> heard(const std::string& text, double start = 0.0) {
    std::vector<HeardWord> out;
    for (const std::string& w : words(text)) out.push_back({w, start});
    return out;
}

TEST(WordAlignment, SpellingVariantsCountAsTheSameWordAndErrorsStillCount) {
    struct Case {
        const char* said;
        const char* heard;
        double accuracy;
    };
    const Case cases[] = {
        {"and mister john dashwood", "and mr john dashwood", 1.0},
        {"mrs jennings said okay", "missus jennings said ok", 1.0},
        {"three of clubs", "3 of clubs", 1.0},
        {"ten seconds", "10 seconds", 1.0},
        {"Hello, World.", "hello world", 1.0},
        // Near misses and different words stay errors.
        {"and mister john", "and mist john", 2.0 / 3},
        {"three of clubs", "thirty of clubs", 2.0 / 3},
        {"ok then", "oak then", 0.5},
        {"to do for them", "to do for", 0.75},
        {"he was", "he he was", 0.5},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> said = words(c.said);
        const Alignment a = align(heard(c.heard), said, std::vector<double>(said.size(), 0.0));
        EXPECT_NEAR(a.accuracy, c.accuracy, 1e-9) << c.said << " / " << c.heard;
    }
}

// A word that matches through its variant has its time measured like any other.
TEST(WordAlignment, VariantMatchesCarryTheirStartErrors) {
    const Alignment a = align(heard("mr smith", 1.25), {"mister", "smith"}, {1.0, 1.5});
    ASSERT_EQ(a.starts.size(), 2u);
    EXPECT_NEAR(a.starts[0] + a.starts[1], 0.5, 1e-9);
}

}  // namespace
}  // namespace tavo::test
