/*
 * Pins the table of callout icons: its names, a sample of its colour pairs, and that each call
 * returns the same table.
 */
#include "engine/model/symbol_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavo::symbol_names {
namespace {

TEST(SymbolNames, CalloutsAreTheTwentyIconsWithTheirColours) {
    // Written in sorted order, because the keys are compared in the order the table yields them.
    // An icon added to the table has to be added here at its sorted place.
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
    std::vector<std::string> keys;
    for (const auto& [name, colours] : callouts()) keys.push_back(name);
    EXPECT_EQ(keys, names);
    // Three entries stand in for the colours of all twenty; in each, the first colour of the pair
    // is the lighter one, so a swapped pair would show.
    EXPECT_EQ(callouts().at("sparkles"), std::make_pair(0xc9a6ffu, 0x7a3fe0u));
    EXPECT_EQ(callouts().at("camera.fill"), std::make_pair(0x4a4a50u, 0x08080au));
    EXPECT_EQ(callouts().at("lock.fill"), std::make_pair(0x6f7680u, 0x2b3038u));
    // Equal addresses mean that the table is not rebuilt or copied on each call.
    EXPECT_EQ(&callouts(), &callouts());
}

}  // namespace
}  // namespace tavo::symbol_names
