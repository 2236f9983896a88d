// The song analysis end to end on generated songs whose grid and drop are known.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "engine/song/song_analyzer.h"

namespace tavo {
namespace {

class SongQuality : public ::testing::TestWithParam<double> {};

TEST_P(SongQuality, TempoBarsAndDropMatchTheTruth) {
    const double bpm = GetParam();
    auto dir = std::filesystem::temp_directory_path() / ("song-quality-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto wav = dir / "song.wav", truthFile = dir / "truth.json";
    const std::string tool = TAVO_BINARY_DIR "/tests/fixtures/tavo-sample-song";
    ASSERT_EQ(std::system((tool + " " + wav.string() + " " + truthFile.string() + " --bpm " +
                           std::to_string(bpm) + " --seconds 40").c_str()),
              0);
    const auto truth = nlohmann::json::parse(std::ifstream(truthFile));
    const SongMap m = SongAnalyzer::analyze(wav, std::nullopt, std::nullopt);

    EXPECT_NEAR(m.bpm, bpm, 0.5);
    const double bar = 240 / bpm;
    // Every true downbeat has a bar line within 70 ms.
    int matched = 0;
    for (double t : truth["bars"]) {
        for (double b : m.bars)
            if (std::fabs(b - t) <= 0.07) {
                ++matched;
                break;
            }
    }
    EXPECT_EQ(matched, static_cast<int>(truth["bars"].size()));
    ASSERT_FALSE(m.drops.empty());
    EXPECT_NEAR(m.drops.front().time, truth["drop"].get<double>(), bar) << "the true drop is ranked first";
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Tempi, SongQuality, ::testing::Values(90.0, 120.0, 140.0));

}  // namespace
}  // namespace tavo
