/*
 * Checks how a take's sound tracks are flattened into one stereo mix, using short movies built on
 * the spot from tones of known pitch and level. Each pitch marks its source, so measuring one
 * frequency per channel in the result shows where the microphone and the system sound went. File
 * bytes and a digest of the compressed video are taken before flattening, because the result
 * replaces the take under the same path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "app/recorder/audio_flattener.h"
#include "platform/loudness/loudness.h"
#include "platform/media/media.h"
#include "support/files.h"
#include "support/run_process.h"

namespace tavo::app {
namespace {

namespace fs = std::filesystem;

constexpr double kSeconds = 2.0;

// Samples are interleaved and the channels other than onChannel stay silent. Two seconds give
// 96000 frames, so a stereo tone holds 192000 floats.
std::vector<float> tone(double hz, float level, int channels, int onChannel) {
    const std::size_t n = static_cast<std::size_t>(kSeconds * 48000);
    std::vector<float> s(n * channels, 0.0f);
    for (std::size_t k = 0; k < n; ++k)
        s[k * channels + onChannel] = level * static_cast<float>(std::min(1.0, k / 960.0) *  // 20 ms fade-in
                                                                 std::sin(2 * std::numbers::pi * hz * k / 48000.0));
    return s;
}

// A small take: a moving picture and the given sound tracks (mono microphone, stereo system).
fs::path makeTake(const fs::path& dir, const std::string& name, bool mic, bool system) {
    media::WriterSettings s;
    s.video = {320, 568, 30, 2'000'000, 60};
    if (mic) s.audio.push_back({1, 128'000});
    if (system) s.audio.push_back({2, 160'000});
    const fs::path path = dir / name;
    media::MovieWriter w(path.string(), s);
    std::vector<uint8_t> p(320 * 568 * 4);
    for (int k = 0; k < kSeconds * 30; ++k) {
        // i / 4 is the pixel's index, so a pixel's four bytes share one value, and k * 9 shifts
        // the pattern so that neighbouring pictures differ.
        for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i / 4 + k * 9) % 251);
        w.appendVideo(p.data(), 320 * 4, k / 30.0);
    }
    // Counts only the tracks that were added: the system sound is track 1 after a microphone but
    // track 0 on its own.
    int track = 0;
    if (mic) {
        auto t = tone(440, 0.6f, 1, 0);
        w.appendAudio(track++, t.data(), t.size(), 0.0);
    }
    if (system) {
        auto t = tone(1000, 0.6f, 2, 0);
        // The length is given in frames, not floats, hence the halving for stereo.
        w.appendAudio(track, t.data(), t.size() / 2, 0.0);
    }
    w.finish(kSeconds);
    return path;
}

// Copies the video stream without decoding it and hashes the result, so encoding the pictures
// again would show up even if they looked the same.
std::string pictureDigest(const fs::path& p) {
    auto r = test::runProcess(
        {"/usr/bin/ffmpeg", "-v", "error", "-i", p.string(), "-map", "0:v:0", "-c", "copy", "-f", "md5", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Level of one frequency in one channel of stereo samples (a single-bin DFT), as an amplitude.
double levelAt(const std::vector<float>& s, int channel, double hz) {
    double re = 0, im = 0;
    const std::size_t n = s.size() / 2;
    for (std::size_t k = 0; k < n; ++k) {
        re += s[2 * k + channel] * std::cos(2 * std::numbers::pi * hz * k / 48000.0);
        im += s[2 * k + channel] * std::sin(2 * std::numbers::pi * hz * k / 48000.0);
    }
    // A sine of amplitude A sums to about A * n / 2, so the factor 2 / n gives A back. Taking the
    // length of both parts makes the phase irrelevant, which matters after encoding may have
    // shifted the sound.
    return 2 * std::hypot(re, im) / static_cast<double>(n);
}

bool mixFileLeft(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".mix-", 0) == 0) return true;
    return false;
}

TEST(AudioFlattener, TakesWithoutTwoSoundTracksAreLeftAlone) {
    test::TempFolder dir;
    struct Case {
        const char* name;
        bool mic, system;
    };
    for (const Case c :
         {Case{"mic.mp4", true, false}, Case{"system.mp4", false, true}, Case{"silent.mp4", false, false}}) {
        const fs::path take = makeTake(dir.path(), c.name, c.mic, c.system);
        const std::string before = test::readFile(take);
        EXPECT_EQ(AudioFlattener::flatten(take), AudioFlattener::Result::untouched) << c.name;
        EXPECT_EQ(test::readFile(take), before) << c.name;
    }
    // Two sound tracks but no picture.
    const fs::path sound = dir.path() / "sound.mp4";
    // makeTake always writes a picture, so ffmpeg builds this sound-only file.
    auto r = test::runProcess({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=f=440:d=1", "-f", "lavfi",
                               "-i", "sine=f=880:d=1", "-map", "0", "-map", "1", "-c:a", "aac", sound.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string before = test::readFile(sound);
    EXPECT_EQ(AudioFlattener::flatten(sound), AudioFlattener::Result::untouched);
    EXPECT_EQ(test::readFile(sound), before);
    EXPECT_FALSE(mixFileLeft(dir.path()));
}

TEST(AudioFlattener, BothTracksBecomeOneLimitedStereoMixBesideTheSamePicture) {
    test::TempFolder dir;
    const fs::path take = makeTake(dir.path(), "Tavo take.mp4", true, true);
    const std::string picture = pictureDigest(take);
    // Probed now because flattening puts its result at the same path.
    const media::MovieInfo before = media::probe(take.string(), true);

    EXPECT_EQ(AudioFlattener::flatten(take), AudioFlattener::Result::flattened);

    const media::MovieInfo after = media::probe(take.string(), true);
    ASSERT_EQ(after.video.size(), 1u);
    ASSERT_EQ(after.audio.size(), 1u);
    EXPECT_EQ(pictureDigest(take), picture);  // the same compressed pictures, byte for byte
    EXPECT_EQ(after.audio[0].codec, "aac");
    EXPECT_EQ(after.audio[0].channels, 2);
    EXPECT_EQ(after.audio[0].sampleRate, 48000);
    EXPECT_NEAR(static_cast<double>(after.audio[0].bitRate), 192'000, 20'000);
    EXPECT_NEAR(after.video[0].duration, before.video[0].duration, 1e-3);
    // The sound may differ from the take's length by up to one picture at 30 fps.
    EXPECT_NEAR(after.audio[0].duration, kSeconds, 1.0 / 30);
    EXPECT_FALSE(mixFileLeft(dir.path()));

    // The microphone on both sides at the same level, the system's left-only sound on the left
    // only; the sum of both at 0.6 would reach 1.2, which the limiter holds under its ceiling.
    const std::vector<float> s = media::readAudio(take.string(), {48000, 2});
    EXPECT_GT(levelAt(s, 0, 440), 0.35);
    EXPECT_NEAR(levelAt(s, 1, 440), levelAt(s, 0, 440), 0.05);
    EXPECT_GT(levelAt(s, 0, 1000), 0.35);
    // Near silence here proves that the system's two channels were not folded together.
    EXPECT_LT(levelAt(s, 1, 1000), 0.02);
    float peak = 0;
    for (float v : s) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.7f);
    // AAC is lossy, so decoded peaks may pass the ceiling slightly; the direct mix test below
    // allows only rounding error.
    EXPECT_LT(peak, loudness::ceiling + 0.05f);
}

TEST(AudioFlattener, MixHoldsPeaksAndKeepsTheLongestTrack) {
    const std::vector<float> mic = {0.5f, 0.9f, -0.9f};
    const std::vector<float> system = {0.1f, 0.2f, 0.9f, 0.1f, -0.2f, 0.3f, 0.4f, 0.5f};
    // The mono microphone has three frames and goes to both sides. Frame 1 adds 0.9 to the
    // system's 0.9 and 0.1, giving 1.8 on the left (out[2]) and 1.0 on the right before limiting.
    // Frame 3 has system sound only.
    const std::vector<float> out = AudioFlattener::mix({mic, system}, {1, 2});
    ASSERT_EQ(out.size(), 8u);  // four stereo frames: the system track is longer
    for (float v : out) EXPECT_LE(std::abs(v), loudness::ceiling + 1e-6f);
    EXPECT_GT(out[2], 0.7f);  // 0.9 + 0.9 held near the ceiling, not scaled down to nothing
    // Below the ceiling the sum is left exactly as it is.
    const std::vector<float> quiet = AudioFlattener::mix({{0.1f, 0.2f}, {0.3f, 0.1f, 0.2f, 0.0f}}, {1, 2});
    // Frame 0 is 0.1 + 0.3 and 0.1 + 0.1; frame 1 is 0.2 + 0.2 and 0.2 + 0.0.
    EXPECT_EQ(quiet, (std::vector<float>{0.4f, 0.2f, 0.4f, 0.2f}));
}

TEST(AudioFlattener, ATakeCutShortIsKeptAsItIsAndNoMixIsLeft) {
    test::TempFolder dir;
    const fs::path take = makeTake(dir.path(), "cut.mp4", true, true);
    // Drops the last quarter of the file. The bytes to compare are read after this, so the test
    // expects the damaged take itself to survive the failed attempt.
    fs::resize_file(take, fs::file_size(take) * 3 / 4);
    const std::string before = test::readFile(take);
    EXPECT_THROW(AudioFlattener::flatten(take), FlattenError);
    EXPECT_EQ(test::readFile(take), before);
    EXPECT_FALSE(mixFileLeft(dir.path()));
}

}  // namespace
}  // namespace tavo::app
