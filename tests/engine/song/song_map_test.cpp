#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "engine/model/json.h"
#include "engine/song/song_analyzer.h"

namespace tavo {
namespace {

using MusicAnalyzer::Result;

const char* const kGenerator = TAVO_BINARY_DIR "/tests/fixtures/tavo-sample-song";
using MusicAnalyzer::TimedValue;

TEST(SongResample, BinsByRoundedTenthsAndCarriesValues) {
    // 0.04 s lands in bin 0, 0.05 s in bin 1; beyond the last bin is ignored.
    auto v = SongAnalyzer::resample({{0.04, 2}, {0.05, 4}, {0.06, 6}, {0.31, 1}, {9.0, 100}}, 5);
    EXPECT_EQ(v, (std::vector<double>{2, 5, 5, 1, 1}));
    // Empty bins before the first filled one take the first pair's value.
    EXPECT_EQ(SongAnalyzer::resample({{0.2, 7}, {0.0, 3}}, 4), (std::vector<double>{3, 3, 7, 7}));
    EXPECT_EQ(SongAnalyzer::resample({}, 3), (std::vector<double>{0, 0, 0}));
    EXPECT_THROW(SongAnalyzer::resample({}, -1), std::invalid_argument);
}

TEST(SongMapping, CurveLengthsFollowTheDuration) {
    EXPECT_EQ(SongAnalyzer::map({}, "a.wav", 10.0, {}, {}).energy.size(), 101u);
    EXPECT_EQ(SongAnalyzer::map({}, "a.wav", 10.05, {}, {}).drums.size(), 102u);
}

TEST(SongMapping, EmptyResultGivesFlatCurvesAndNoGrid) {
    SongMap m = SongAnalyzer::map({}, "a.wav", 5, std::string("T"), std::nullopt);
    EXPECT_EQ(m.bpm, 0);
    EXPECT_TRUE(m.beats.empty());
    EXPECT_TRUE(m.drops.empty());
    EXPECT_EQ(*m.title, "T");
    // No loudness: every sample sits at the loud reference.
    for (double x : m.loudness) EXPECT_EQ(x, 1.0);
    // energy = 0.5 everywhere, normalised by its own 99th percentile to 1.
    for (double x : m.energy) EXPECT_EQ(x, 1.0);
}

TEST(SongMapping, TempoFromBeatsWhenTheAnalyserGivesNone) {
    Result r;
    r.rhythm = MusicAnalyzer::Rhythm{{0.0, 0.5, 1.0, 1.5, 2.0}, {0.0, 2.0}, std::nullopt};
    EXPECT_DOUBLE_EQ(SongAnalyzer::map(r, "a", 3, {}, {}).bpm, 120);
    r.rhythm->bpm = 100.5f;
    EXPECT_DOUBLE_EQ(SongAnalyzer::map(r, "a", 3, {}, {}).bpm, 100.5);
}

TEST(SongMapping, TimesAreRoundedAndCurvesShiftedAndClamped) {
    Result r;
    r.rhythm = MusicAnalyzer::Rhythm{{1.23456}, {1.23456}, 120.0f};
    r.structure = MusicAnalyzer::Structure{{{0.0, 1.23444}}, {{0.00004, 2.0}}};
    MusicAnalyzer::InstrumentActivity act;
    act.instruments["drum"] = {{0.0, -0.5f}, {1.2, 1.7f}, {1.3, 0.12345f}};
    r.instrumentActivity = act;
    // Loudness is stamped at the end of its window: 1.2 s moves to bin 10. A silent (-inf)
    // value counts as -70 LU.
    const float inf = std::numeric_limits<float>::infinity();
    r.loudness = MusicAnalyzer::Loudness{{{0.2, -inf}, {1.2, -10.0f}}};
    SongMap m = SongAnalyzer::map(r, "a", 2.0, {}, {});
    EXPECT_EQ(m.beats, std::vector<double>{1.2346});
    EXPECT_EQ(m.sections[0].end, 1.2344);
    EXPECT_EQ(m.phrases[0].start, 0.0);
    EXPECT_EQ(m.drums[0], 0);       // negative activity is silence
    EXPECT_EQ(m.drums[12], 1);      // above 1 is clamped
    EXPECT_EQ(m.drums[13], 0.123);  // rounded to 3 decimals
    EXPECT_EQ(m.loudness[9], 0);    // -70 is far below the loud reference
    EXPECT_EQ(m.loudness[10], 1);
    EXPECT_EQ(m.bass, std::vector<double>(21, 0.0));
}

TEST(SongCache, CacheBelongsToItsSongAndOtherFilesAreLeftAlone) {
    // Only the cache contract is checked here; the song itself is a short generated one.
    auto dir = std::filesystem::temp_directory_path() / ("song-cache-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto wav = dir / "short.wav";
    ASSERT_EQ(std::system(
                  (std::string(kGenerator) + " " + wav.string() + " " + (dir / "truth.json").string() + " --seconds 10")
                      .c_str()),
              0);
    const auto cache = dir / "cache.json";

    // A file that is not a song cache (a document given by mistake) is neither used nor replaced.
    const std::string unrelated = "{\"unrelated\": true}";
    { std::ofstream(cache) << unrelated; }
    try {
        SongAnalyzer::analyze(wav, std::nullopt, std::nullopt, cache);
        FAIL() << "a foreign file was taken as the cache";
    } catch (const SongCacheError& e) {
        EXPECT_EQ(e.what(), cache.string() + " is not a song cache; it was left as it is");
    }
    EXPECT_EQ(json::readFile(cache), unrelated);

    // A cache of an earlier engine (the bare result) is a cache: it is analysed afresh and replaced.
    {
        std::ofstream(cache, std::ios::trunc)
            << "{\"version\":1,\"rhythm\":{\"beats\":[0,0.5],\"bars\":[0],\"bpm\":120}}";
    }
    SongMap fresh = SongAnalyzer::analyze(wav, std::nullopt, std::nullopt, cache);
    EXPECT_EQ(json::toText(fresh), json::toText(SongAnalyzer::analyze(wav, std::nullopt, std::nullopt)))
        << "the old cache's grid was used";
    const std::string cached = json::readFile(cache);
    EXPECT_NE(cached.find("\"path\":\"" + std::filesystem::canonical(wav).string() + "\""), std::string::npos)
        << cached;
    SongMap again = SongAnalyzer::analyze(wav, std::nullopt, std::nullopt, cache);
    EXPECT_EQ(json::toText(fresh), json::toText(again));

    // The same cache given for another song is not that song's: analysed afresh and replaced.
    const auto other = dir / "other.wav";
    std::filesystem::copy_file(wav, other);
    SongAnalyzer::analyze(other, std::nullopt, std::nullopt, cache);
    EXPECT_NE(json::readFile(cache).find(std::filesystem::canonical(other).string()), std::string::npos);

    // An unwritable cache location never fails the analysis.
    EXPECT_NO_THROW(SongAnalyzer::analyze(wav, {}, {}, dir / "missing-folder" / "c.json"));
    EXPECT_THROW(SongAnalyzer::analyze(dir / "nope.wav", {}, {}, std::nullopt), std::exception);
    std::filesystem::remove_all(dir);
}

// Silence, noise and a song under two bars long give no grid to cut to.
TEST(SongAnalysis, NoSteadyBeatIsAnError) {
    auto dir = std::filesystem::temp_directory_path() / ("song-nobeat-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string song = (dir / "song.wav").string();
    ASSERT_EQ(
        std::system(
            (std::string(kGenerator) + " " + song + " " + (dir / "truth.json").string() + " --seconds 10").c_str()),
        0);
    struct Case {
        const char* name;
        std::string make;  // sox command line writing the file
    } cases[] = {
        {"silence.wav", "sox -n -r 48000 -c 2 %s trim 0 40"},
        {"noise.wav", "sox -n -r 48000 -c 2 %s synth 40 pinknoise vol 0.3"},
        // Speech has its syllables' rhythm and no beat: the voice with the steadiest one.
        {"speech.wav",
         "flite -voice slt -o %s -t 'Call me Ishmael. Some years ago, never mind how long precisely, having "
         "little or no money in my purse, and nothing particular to interest me on shore, I thought I would "
         "sail about a little and see the watery part of the world. It is a way I have of driving off the "
         "spleen and regulating the circulation. Whenever I find myself growing grim about the mouth, then I "
         "account it high time to get to sea as soon as I can.'"},
        {"short.wav", "sox " + song + " %s trim 0 3"},  // a bar and a half at 120 BPM
    };
    for (const Case& c : cases) {
        const std::string path = (dir / c.name).string();
        std::string command = c.make;
        command.replace(command.find("%s"), 2, path);
        ASSERT_EQ(std::system(command.c_str()), 0) << c.name;
        try {
            SongAnalyzer::analyze(path, std::nullopt, std::nullopt);
            ADD_FAILURE() << c.name << " gave a grid";
        } catch (const MusicError& e) {
            EXPECT_EQ(std::string(e.what()), "no steady beat in " + path);
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavo
