/*
 * Checks two static parts of PromoDirector without building a director: the edit distance between
 * two words, from a table of pairs, and the symbol table, by its keys, a sample of its colours and
 * its identity across calls.
 */
#include "engine/promo/promo_director.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavo {
namespace {

TEST(PromoDirector, DistanceCountsCharacterEdits) {
    struct Case {
        std::string a, b;
        int distance;
    };
    // An edit inserts, drops or replaces one character. kitten to sitting replaces k and e and
    // appends g, so 3; flaw to lawn drops f and appends n, so 2, where comparing position by
    // position would give 4. Counted in code points, the two spellings of é would be 2 apart
    // instead of 0.
    const std::vector<Case> cases{
        {"", "", 0},
        {"", "abc", 3},
        {"abcd", "", 4},
        {"kitten", "sitting", 3},
        {"opnklk", "opnkl", 1},
        {"kprnts", "kbrnts", 1},
        {"flaw", "lawn", 2},
        // Characters, not bytes or code points: a composed and a decomposed é are the same
        // character, and a skin-toned emoji is one character.
        {"caf\u00e9", "cafe\u0301", 0},
        {"\U0001F44D\U0001F3FD", "\U0001F44D", 1},
        {"na\u00efve", "naive", 1},
    };
    // Swapping the arguments turns each insertion into a deletion, so the count must not change.
    for (const auto& c : cases) {
        EXPECT_EQ(PromoDirector::distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        EXPECT_EQ(PromoDirector::distance(c.b, c.a), c.distance) << c.b << " / " << c.a;
    }
}

TEST(PromoDirector, SymbolTableHoldsTheTwentyIconsWithTheirColours) {
    const std::vector<std::string> names{"bolt.fill",
                                         "camera.fill",
                                         "chart.line.uptrend.xyaxis",
                                         "checkmark",
                                         "clock.fill",
                                         "cursorarrow.motionlines",
                                         "eye.fill",
                                         "hammer.fill",
                                         "heart.fill",
                                         "iphone",
                                         "laptopcomputer",
                                         "lock.fill",
                                         "mic.fill",
                                         "play.rectangle.fill",
                                         "rectangle.portrait.fill",
                                         "rectangle.split.1x2.fill",
                                         "sparkles",
                                         "star.fill",
                                         "text.bubble.fill",
                                         "wand.and.stars"};
    // Vector equality also compares order, so the table must iterate in the alphabetical order of
    // the names above; a new symbol belongs at its sorted place there.
    std::vector<std::string> keys;
    for (const auto& [name, colours] : PromoDirector::symbols()) keys.push_back(name);
    EXPECT_EQ(keys, names);
    // The order within a pair matters: in these three samples the lighter colour comes first.
    EXPECT_EQ(PromoDirector::symbols().at("sparkles"), std::make_pair(0xc9a6ffu, 0x7a3fe0u));
    EXPECT_EQ(PromoDirector::symbols().at("camera.fill"), std::make_pair(0x4a4a50u, 0x08080au));
    EXPECT_EQ(PromoDirector::symbols().at("lock.fill"), std::make_pair(0x6f7680u, 0x2b3038u));
    // Compares addresses, not contents: a table built afresh for each call would fail even with
    // equal entries.
    EXPECT_EQ(&PromoDirector::symbols(), &PromoDirector::symbols());
}

}  // namespace
}  // namespace tavo
