/*
 * Checks TakeAnalyzer::Audio on sounds whose right answers can be worked out by hand: sine tones
 * laid into silence, or a bare array of levels. The first tests run from percentile through frame
 * levels and loudness to the tightening of word times and the onset search. The rest write samples
 * to temporary files inside a fixture that points TMPDIR at a folder of its own. That variable
 * belongs to the whole process, so SetUp and TearDown have to stay paired.
 */
#include "engine/take/take_audio.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "platform/media/media.h"

namespace tavo {
namespace {

using TakeAnalyzer::Audio;
constexpr int kRate = Audio::sampleRate;

// A tone of `amplitude` over [from, to) seconds inside `seconds` of silence.
Audio tone(double seconds, std::vector<std::pair<double, double>> spans, float amplitude = 0.3f) {
    Audio a;
    a.samples.assign(static_cast<std::size_t>(seconds * kRate), 0.0f);
    for (auto [from, to] : spans) {
        // The phase follows the index in the whole recording, so spans are cut from one continuous
        // 220 Hz wave. A span has to end within `seconds`, since the write is not range-checked.
        for (auto i = static_cast<std::size_t>(from * kRate); i < static_cast<std::size_t>(to * kRate); ++i) {
            a.samples[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * 220 * double(i) / kRate));
        }
    }
    return a;
}

// The index is the fraction times (size - 1), rounded down, into the sorted values: 0.95 * 9 =
// 8.55 gives 8, whereas 0.95 * 10 would give 9. Empty input yields 0.
TEST(TakeAudio, PercentileTakesTheTruncatedIndex) {
    EXPECT_EQ(TakeAnalyzer::percentile({3, 1, 2}, 0.5), 2);
    EXPECT_EQ(TakeAnalyzer::percentile({}, 0.5), 0);
    const std::vector<float> ten = {10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(TakeAnalyzer::percentile(ten, 0.95), 9);  // index 8
    EXPECT_EQ(TakeAnalyzer::percentile(ten, 0.1), 1);   // index 0
    EXPECT_EQ(TakeAnalyzer::percentile(ten, 1.0), 10);
    EXPECT_EQ(TakeAnalyzer::percentile(ten, 0.0), 1);
}

TEST(TakeAudio, LevelsAreFramesOfTheStep) {
    Audio a = tone(0.25, {{0.1, 0.2}}, 0.5f);
    const auto levels = a.levels(0.1);
    ASSERT_EQ(levels.size(), 3u);  // the last frame holds 0.05 s
    EXPECT_FLOAT_EQ(levels[0], -120.0f);
    // The RMS of a sine is its amplitude over the square root of 2, here about -9.03 dB. The frame
    // holds 22 full cycles, so no partial cycle shifts it.
    EXPECT_NEAR(levels[1], 20 * std::log10(0.5 / std::sqrt(2.0)), 0.01);
    EXPECT_FLOAT_EQ(levels[2], -120.0f);
    EXPECT_EQ(a.levels(0.01).size(), 25u);
}

TEST(TakeAudio, VoiceSeriesIsRelativeToTheLoudestFrames) {
    // One second of audio, 12 samples asked: the two past the end are 0.
    Audio a = tone(1.0, {{0.0, 0.5}});
    // Reads stay below index 8000 and writes start there, so no sample is scaled twice. The checks
    // expect 20 dB down to read as 0.5.
    for (std::size_t i = 8000; i < a.samples.size(); ++i) a.samples[i] = a.samples[i - 8000] * 0.1f;  // 20 dB down
    const auto v = a.loudness(10, 12);
    ASSERT_EQ(v.size(), 12u);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(v[std::size_t(i)], 1.0, 1e-6);
    for (int i = 5; i < 10; ++i) EXPECT_NEAR(v[std::size_t(i)], 0.5, 1e-3);
    EXPECT_EQ(v[10], 0.0);
    EXPECT_EQ(v[11], 0.0);
    EXPECT_TRUE(a.loudness(10, 0).empty());

    // Silence: every frame equals the reference.
    const auto quiet = tone(1.0, {}).loudness(10, 10);
    for (double x : quiet) EXPECT_EQ(x, 1.0);
}

TEST(TakeAudio, TighteningMovesWordsOntoTheVoice) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> voiced;
        Word word;
        double start, end;
    };
    // An end moves to 50 ms after the voice stops (0.7 + 0.05), a start to 30 ms before it begins
    // (0.8 - 0.03). The word in the third case is silent throughout but lasts 0.14 s, so it keeps
    // its times; the gap in the last case is 0.14 s too.
    const std::vector<Case> cases = {
        {"sound first, then silence: the end moves", {{0.5, 0.7}, {1.2, 1.5}}, {"a", 0.5, 1.0, 1}, 0.5, 0.75},
        {"silence first, then sound: the start moves", {{0.8, 1.0}, {1.2, 1.5}}, {"a", 0.5, 1.0, 1}, 0.77, 1.0},
        {"a word under 150 ms stays", {{1.2, 1.5}}, {"a", 0.5, 0.64, 1}, 0.5, 0.64},
        {"a quiet stretch under 150 ms moves nothing",
         {{0.5, 0.7}, {0.84, 1.0}, {1.2, 1.5}},
         {"a", 0.5, 1.0, 1},
         0.5,
         1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = tone(2.0, c.voiced).tighten({c.word});
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NEAR(out[0].start, c.start, 1e-9);
        EXPECT_NEAR(out[0].end, c.end, 1e-9);
    }
}

TEST(TakeAudio, TighteningHandsTheSoundAfterAPauseToTheNextWord) {
    // "a" is said at 0.5-0.7 s, "b" at 1.1-1.4 s; the recogniser put the boundary at 1.3 s.
    const auto out = tone(2.0, {{0.5, 0.7}, {1.1, 1.4}}).tighten({{"a", 0.5, 1.3, 1}, {"b", 1.3, 1.5, 1}});
    // The sound from 1.1 s to 1.3 s lies within the times given for "a" but belongs to "b", whose
    // start moves back to 1.1 - 0.03.
    EXPECT_NEAR(out[0].end, 0.75, 1e-9);
    EXPECT_NEAR(out[1].start, 1.07, 1e-9);
    EXPECT_EQ(out[1].text, "b");
}

TEST(TakeAudio, TighteningNeedsThreeFrames) {
    Audio a;
    a.samples.assign(320, 0.1f);
    const std::vector<Word> words = {{"a", 0, 0.02, 1}};
    EXPECT_EQ(a.tighten(words), words);
}

TEST(TakeAudio, OnsetIsTheSteepestRise) {
    std::vector<float> levels(100, -80.0f);
    for (std::size_t i = 52; i < 60; ++i) levels[i] = -10.0f;
    // Measured against the frame just before, 51 would win with 40 dB to 30. Comparing with the
    // quietest earlier frame makes 52 the answer.
    levels[51] = -40.0f;
    // A rise in two steps: 51 rises by 40 dB, 52 by 70 dB over the quietest frame before it.
    EXPECT_NEAR(Audio::onset(0.3, 0.9, levels, 0.01), 0.52, 1e-9);
    // The end is exclusive: 0.52 s leaves frame 52 out, so the rise at 51 is the best one left.
    EXPECT_NEAR(Audio::onset(0.3, 0.52, levels, 0.01), 0.51, 1e-9);
    EXPECT_NEAR(Audio::onset(0.0, 0.02, levels, 0.01), 0.0, 1e-9);  // nothing after the first 30 ms
    EXPECT_NEAR(Audio::onset(0.7, 0.6, levels, 0.01), 0.7, 1e-9);
    EXPECT_NEAR(Audio::onset(0.7, 5.0, levels, 0.01), 0.7, 1e-9);  // flat: the first frame
}

class TemporaryFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this string's buffer. The folder is made before
        // TMPDIR changes, because temp_directory_path looks at that variable.
        std::string tmpl = (std::filesystem::temp_directory_path() / "tavo-take-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(tmpl.data()));
        folder_ = tmpl;
        const char* old = std::getenv("TMPDIR");
        // Copied because setenv may invalidate the pointer from getenv. If TMPDIR was not set,
        // saved_ stays without a value and TearDown unsets the variable.
        if (old) saved_ = old;
        setenv("TMPDIR", folder_.c_str(), 1);
    }
    void TearDown() override {
        if (saved_)
            setenv("TMPDIR", saved_->c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path folder_;
    std::optional<std::string> saved_;
};

using TakeAudioFile = TemporaryFolder;

TEST_F(TakeAudioFile, TemporaryFileIsPrivateAndHoldsExactlyTheSamples) {
    Audio a = tone(0.5, {{0.1, 0.3}});
    a.samples[5] = -0.75f;
    std::filesystem::path path;
    {
        // The file lives as long as this handle, so the block has to end before the checks that
        // the file is gone.
        const auto file = a.writeTemporary();
        path = file->path();
        EXPECT_EQ(path.parent_path(), folder_);
        const std::string name = path.filename().string();
        ASSERT_EQ(name.size(), 8 + 36 + 4);
        EXPECT_EQ(name.substr(0, 8), "tavocut-");
        EXPECT_EQ(name.substr(44), ".caf");
        for (char c : name.substr(8, 36)) EXPECT_TRUE(c == '-' || std::isdigit(c) || (c >= 'A' && c <= 'F')) << name;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(media::readAudio(path.string(), {kRate, 1}), a.samples);
        EXPECT_NE(a.writeTemporary()->path(), path);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

TEST_F(TakeAudioFile, SignalPathRemovesEveryTemporaryFile) {
    const auto first = tone(0.1, {}).writeTemporary();
    const auto second = tone(0.1, {}).writeTemporary();
    // Both handles are still alive here, so an empty folder has to be the work of removeAll.
    TemporaryFile::removeAll();
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

TEST_F(TakeAudioFile, UnwritableFolderIsAnError) {
    // Replaces the value from SetUp with a folder that is never created; TearDown still restores
    // the original.
    setenv("TMPDIR", (folder_ / "missing").c_str(), 1);
    EXPECT_THROW(tone(0.1, {}).writeTemporary(), TemporaryFileError);
}

}  // namespace
}  // namespace tavo
