#include "engine/take/take_analyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

namespace tavo {
namespace {

// The analysis with its real steps on the generated sample take.
TEST(SampleTake, SentencesSoundAndNoLeftovers) {
    const char* fixtures = std::getenv("TAVO_FIXTURES");
    ASSERT_TRUE(fixtures);
    const std::string take = std::string(fixtures) + "/sample-take.mp4";
    const auto truth = nlohmann::json::parse(std::ifstream(std::string(fixtures) + "/sample-take.truth.json"));
    std::mutex lock;
    std::vector<std::string> stages;
    const TakeMap map = TakeAnalyzer::analyze(take, {}, [&](const std::string& line) {
        std::lock_guard g(lock);
        stages.push_back(line.substr(0, line.find(' ')));
    });
    std::sort(stages.begin(), stages.end());
    EXPECT_EQ(stages, (std::vector<std::string>{"audio", "picture", "sounds", "words"}));
    EXPECT_EQ(map.width, 1080);
    EXPECT_EQ(map.height, 1920);
    EXPECT_EQ(map.fps, 30.0);
    EXPECT_NEAR(map.duration, truth["duration"].get<double>(), 0.05);
    EXPECT_EQ(map.voice.size(), std::size_t(TakeAnalyzer::sampleCount(map.duration)));

    // Six sentences with pauses between them: one phrase each, starting near the truth (the
    // sentence files begin with a little silence before the first word).
    std::vector<double> starts;
    for (const auto& sentence : truth["sentences"]) starts.push_back(sentence["start"].get<double>());
    ASSERT_EQ(map.phrases.size(), starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        EXPECT_NEAR(map.phrases[i].start, starts[i] + 0.1, 0.2) << map.phrases[i].text;
    }
    EXPECT_EQ(map.phrases[1].text, "it used to take me hours every single week");
    EXPECT_EQ(map.phrases[2].text, map.phrases[1].text);  // the retake
    // Voice where the speech is, quiet in the pause before the first word.
    EXPECT_LT(map.voice[1], 0.2);
    EXPECT_GT(map.voice[45], 0.5);
}

}  // namespace
}  // namespace tavo
