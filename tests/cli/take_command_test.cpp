/*
 * Checks two text helpers of TakeCommand: one splits a comma-separated option into words, the
 * other sums up events by kind.
 */
#include "cli/take_command.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

TEST(TakeCommand, VocabularyPieces) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {}},
        {"Tavo", {"Tavo"}},
        {"Tavo, reel ,\tAna\t", {"Tavo", "reel", "Ana"}},
        {"a,,b,", {"a", "b"}},
        {"a,  ,b", {"a", "", "b"}},  // blanks only stay as an empty word
        {"two words", {"two words"}},
    };
    for (const auto& [option, words] : cases) EXPECT_EQ(TakeCommand::vocabulary(option), words) << option;
}

// The pieces are sorted as text, count included: "1 faceIn" precedes "10 typing" because a space
// sorts before "0", and both precede "2 clap" although 10 is more than 2.
TEST(TakeCommand, EventCountsInTextOrder) {
    using K = TakeEvent::Kind;
    std::vector<TakeEvent> events;
    for (int i = 0; i < 10; ++i) events.push_back({K::typing, double(i)});
    events.push_back({K::clap, 1});
    events.push_back({K::clap, 2});
    events.push_back({K::faceIn, 3});
    EXPECT_EQ(TakeCommand::eventCounts(events), "1 faceIn, 10 typing, 2 clap");
    EXPECT_EQ(TakeCommand::eventCounts({}), "");
}

}  // namespace
}  // namespace tavo
