#include "engine/render/voice.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/media/media.h"
#include "platform/media/media_clips.h"
#include "sound_fixtures.h"
#include "support/files.h"

namespace tavo::Renderer {
namespace {

using test::TempFolder;
using testing::writeWav;

// The take's sound tells its own time: sample k holds k / 48000 / 10, so every read-back value
// names the take time it came from.
class VoiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempFolder;
        std::vector<float> ramp(3 * 48000);
        for (std::size_t k = 0; k < ramp.size(); ++k) ramp[k] = static_cast<float>(static_cast<double>(k) / 480000);
        writeWav(*dir / "take.wav", ramp, 1);
        // A movie whose media data stops half-way.
        media::testing::run({"ffmpeg",
                             "-v",
                             "error",
                             "-y",
                             "-f",
                             "lavfi",
                             "-i",
                             media::testing::barcodeFilter(3),
                             "-f",
                             "lavfi",
                             "-i",
                             media::testing::clickSource(3),
                             "-c:v",
                             "libx264",
                             "-pix_fmt",
                             "yuv420p",
                             "-c:a",
                             "aac",
                             "-movflags",
                             "+faststart",
                             *dir / "clip.mp4"});
        std::filesystem::copy_file(*dir / "clip.mp4", *dir / "cut.mp4");
        std::filesystem::resize_file(*dir / "cut.mp4", std::filesystem::file_size(*dir / "clip.mp4") / 2);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::string take() { return *dir / "take.wav"; }
    static inline TempFolder* dir = nullptr;

    static Timeline timeline(std::vector<Clip> voice, double duration = 2) {
        Edit e;
        e.duration = duration;
        e.fps = 30;
        e.voice = std::move(voice);
        return Timeline(e, 3, 1.0 / 30);
    }
};

float takeAt(double t) { return static_cast<float>(t / 10); }

TEST_F(VoiceTest, ClipsSitOnTheReelWithFadesAtTheirEnds) {
    // 0.5 s of take from 1.0 s, placed at reel 0.25 s.
    std::vector<float> v = Voice::read(timeline({{{1.0, 1.5}, 0.25, 1}}), take());
    ASSERT_EQ(v.size(), 96000u);
    const std::size_t at = 12000, n = 24000;
    for (std::size_t k = 0; k < at; ++k) ASSERT_EQ(v[k], 0.0f) << k;
    for (std::size_t k = at + n; k < v.size(); ++k) ASSERT_EQ(v[k], 0.0f) << k;
    // Between the fades the take plays unchanged.
    for (std::size_t k = at + 240; k < at + n - 240; k += 97)
        EXPECT_NEAR(v[k], takeAt(1.0 + static_cast<double>(k - at) / 48000), 1e-6) << k;
    // Straight fades over 5 ms (240 frames) at each end.
    for (std::size_t j : {0u, 60u, 120u, 239u}) {
        const double gain = static_cast<double>(j) / 240;
        EXPECT_NEAR(v[at + j], gain * takeAt(1.0 + static_cast<double>(j) / 48000), 1e-6) << j;
        const std::size_t back = n - j;  // frame `back` of the clip lies j frames before its end
        EXPECT_NEAR(v[at + back], gain * takeAt(1.0 + static_cast<double>(back) / 48000), 1e-6) << j;
    }
}

TEST_F(VoiceTest, ShortClipsOverlapsAndCutsAtTheTakesEnds) {
    // 10 ms is left out; 10.5 ms is placed with both fades.
    const std::vector<float> tiny = Voice::read(timeline({{{1.0, 1.01}, 0.5, 1}}), take());
    for (float s : tiny) ASSERT_EQ(s, 0.0f);
    const std::vector<float> small = Voice::read(timeline({{{1.0, 1.0105}, 0.5, 1}}), take());
    EXPECT_EQ(small[24000], 0.0f);
    EXPECT_NEAR(small[24000 + 252], takeAt(1.0 + 252.0 / 48000), 1e-6);  // the middle, between the fades
    EXPECT_NEAR(small[24000 + 400], takeAt(1.0 + 400.0 / 48000) * 104.0 / 240, 1e-6);

    // Overlapping clips are mixed; each keeps its own fades.
    const std::vector<float> both = Voice::read(timeline({{{1.0, 2.0}, 0.0, 1}, {{0.5, 1.0}, 0.5, 1}}), take());
    EXPECT_NEAR(both[36000], takeAt(1.75) + takeAt(0.75), 1e-6);
    EXPECT_NEAR(both[24000], takeAt(1.5), 1e-6);  // the second clip's first frame is silent

    // A clip starting before the take is cut to it; one running past its sound is cut there too.
    const std::vector<float> cut = Voice::read(timeline({{{-0.5, 0.5}, 0.0, 1}, {{2.5, 4.0}, 1.0, 1}}), take());
    EXPECT_NEAR(cut[12000], takeAt(0.25), 1e-6);
    EXPECT_NEAR(cut[48000 + 12000], takeAt(2.75), 1e-6);
    EXPECT_EQ(cut[48000 + 24000 + 10], 0.0f);

    // Double speed: half as long on the reel, the take running twice as fast.
    const std::vector<float> fast = Voice::read(timeline({{{1.0, 2.0}, 0.0, 2}}), take());
    EXPECT_NEAR(fast[12000], takeAt(1.5), 1e-6);
    EXPECT_EQ(fast[24000 + 5], 0.0f);

    // The reel's length always decides the length of the sound; two channels repeat the voice.
    const std::vector<float> stereo = Voice::read(timeline({{{1.0, 2.0}, 0.0, 1}}, 1.0 / 3), take(), 2);
    ASSERT_EQ(stereo.size(), 2u * 16000);
    EXPECT_EQ(stereo[2 * 8000], stereo[2 * 8000 + 1]);
}

TEST_F(VoiceTest, LayingFollowsTheClipRules) {
    const std::vector<Voice::Piece> pieces = Voice::lay(timeline({{{-1.0, 0.5}, 0.0, 1},
                                                                  {{1.0, 1.0105}, 0.5, 1},
                                                                  {{1.0, 1.009}, 0.6, 1},
                                                                  {{1.0, 2.0}, 0.7, 0},
                                                                  {{2.0, 9.0}, 1.0, 0.5}}),
                                                        2.5);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], (Voice::Piece{0, 30000, 0, 30000, 1, true}));
    EXPECT_EQ(pieces[1], (Voice::Piece{30000, 630, 60000, 60630, 1, true}));
    EXPECT_EQ(pieces[2], (Voice::Piece{60000, 60000, 120000, 150000, 0.5, true}));
}

TEST_F(VoiceTest, ATakeWithoutSoundIsSilenceAndABrokenOneFails) {
    const Timeline t = timeline({{{0.5, 1.5}, 0.0, 1}});
    media::testing::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", media::testing::barcodeFilter(1), "-c:v",
                         "libx264", "-pix_fmt", "yuv420p", *dir / "mute.mp4"});
    const std::vector<float> none = Voice::read(t, *dir / "mute.mp4");
    ASSERT_EQ(none.size(), 96000u);
    for (float s : none) ASSERT_EQ(s, 0.0f);
    // The sound of the intact movie reads; the same movie cut short fails instead of coming back short.
    EXPECT_NO_THROW(Voice::read(timeline({{{0.5, 2.5}, 0.0, 1}}, 2), *dir / "clip.mp4"));
    EXPECT_THROW(Voice::read(timeline({{{0.5, 2.5}, 0.0, 1}}, 2), *dir / "cut.mp4"), media::MediaError);
}

}  // namespace
}  // namespace tavo::Renderer
