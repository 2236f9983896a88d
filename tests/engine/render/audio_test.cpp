#include "engine/render/audio.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <random>

#include "engine/render/render_failure.h"
#include "platform/loudness/loudness.h"
#include "platform/media/media.h"
#include "platform/media/media_clips.h"
#include "sound_fixtures.h"
#include "support/files.h"
#include "support/speech_bursts.h"

namespace tavo::Renderer {
namespace {

using test::bursts;
using test::peak;
using test::stereo;

using media::testing::run;
using test::TempFolder;
using testing::sine;
using testing::writeWav;

// Integrated loudness by libebur128, the reference.
double reference(const std::vector<float>& samples, int channels) {
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> st(
        ebur128_init(static_cast<unsigned>(channels), 48000, EBUR128_MODE_I),
        [](ebur128_state* p) { ebur128_destroy(&p); });
    EXPECT_EQ(ebur128_add_frames_float(st.get(), samples.data(), samples.size() / static_cast<std::size_t>(channels)),
              EBUR128_SUCCESS);
    double lufs = 0;
    EXPECT_EQ(ebur128_loudness_global(st.get(), &lufs), EBUR128_SUCCESS);
    return lufs;
}

TEST(AudioLoudness, MatchesTheReference) {
    EXPECT_NEAR(*Audio::loudness(sine(3, 997, 1.0), 1), -3.01, 0.01);
    EXPECT_NEAR(*Audio::loudness(stereo(sine(3, 997, 1.0)), 2), 0.0, 0.01);
    struct Case {
        std::vector<float> samples;
        int channels;
    } cases[] = {
        {bursts(6, 0.5, 1), 1},
        {stereo(bursts(5, 0.05, 2)), 2},
        {sine(4, 60, 0.3), 1},    // low: the K-weighting high-pass matters
        {sine(4, 9000, 0.1), 1},  // high: the shelf matters
    };
    // Loud then very quiet: the relative gate drops the quiet part.
    std::vector<float> gated = bursts(3, 0.8, 3);
    std::vector<float> quiet = bursts(6, 0.002, 4);
    gated.insert(gated.end(), quiet.begin(), quiet.end());
    for (auto& c : cases) EXPECT_NEAR(*Audio::loudness(c.samples, c.channels), reference(c.samples, c.channels), 0.02);
    EXPECT_NEAR(*Audio::loudness(gated, 1), reference(gated, 1), 0.02);

    // 0.4 s or less, and silence, give no value.
    EXPECT_FALSE(Audio::loudness(sine(0.4, 997, 0.5), 1));
    std::vector<float> justOver = sine(0.4, 997, 0.5);
    justOver.push_back(0);
    EXPECT_TRUE(Audio::loudness(justOver, 1));
    EXPECT_FALSE(Audio::loudness(std::vector<float>(96000, 0.0f), 2));
}

// The figures of ITU-R BS.1770 for the loudness cases above, as the hand-written measurement gave
// them before the measurement moved to libebur128: the library must give the same.
TEST(AudioLoudness, KnownFigures) {
    std::vector<float> gated = bursts(3, 0.8, 3);
    const std::vector<float> quiet = bursts(6, 0.002, 4);
    gated.insert(gated.end(), quiet.begin(), quiet.end());
    std::vector<float> justOver = sine(0.4, 997, 0.5);
    justOver.push_back(0);
    // Every channel counts alike, however many there are: 6 × the mono energy.
    const std::vector<float> mono = sine(3, 997, 1.0);
    std::vector<float> six;
    for (float v : mono) six.insert(six.end(), 6, v);
    const struct Case {
        const char* name;
        std::vector<float> samples;
        int channels;
        double lufs;
    } cases[] = {
        {"full-scale 997 Hz sine", sine(3, 997, 1.0), 1, -3.01},
        {"the same in stereo", stereo(sine(3, 997, 1.0)), 2, 0.00},
        {"loud speech-like bursts", bursts(6, 0.5, 1), 1, -13.19},
        {"quiet bursts in stereo", stereo(bursts(5, 0.05, 2)), 2, -30.21},
        {"60 Hz", sine(4, 60, 0.3), 1, -17.06},
        {"9 kHz", sine(4, 9000, 0.1), 1, -19.66},
        {"loud then very quiet", gated, 1, -9.43},
        {"one frame over 0.4 s", justOver, 1, -9.03},
        {"six equal channels", six, 6, 4.77},
    };
    for (const Case& c : cases) {
        const std::optional<double> lufs = Audio::loudness(c.samples, c.channels);
        ASSERT_TRUE(lufs) << c.name;
        EXPECT_NEAR(*lufs, c.lufs, 0.01) << c.name;
    }
}

class AudioFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempFolder;
        // A spoken sentence from the flite voice, as a recording of a person.
        run({"flite", "-voice", "slt", "-t",
             "This is how I edit my videos now. It used to take me hours every single week, and now it does not.", "-o",
             *dir / "speech.wav"});
        // A song: a soft chord with one click at 3 s, 8 s long.
        std::vector<float> song(8 * 48000 * 2);
        for (std::size_t k = 0; k < song.size() / 2; ++k) {
            const double t = static_cast<double>(k) / 48000;
            const float v = static_cast<float>(0.05 * (std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277 * t)));
            song[2 * k] = song[2 * k + 1] = v;
        }
        for (std::size_t k = 3 * 48000; k < 3 * 48000 + 48; ++k) song[2 * k] = song[2 * k + 1] = 0.9f;
        writeWav(*dir / "song.wav", song, 2);
        const float down = static_cast<float>(std::pow(10.0, (-60 - reference(song, 2)) / 20));
        for (float& v : song) v *= down;  // −60 LUFS
        writeWav(*dir / "faint.wav", song, 2);
        run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", media::testing::barcodeFilter(1), "-c:v", "libx264",
             "-pix_fmt", "yuv420p", *dir / "mute.mp4"});
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static inline TempFolder* dir = nullptr;
};

TEST_F(AudioFiles, MasteringBringsAVoiceToTheTarget) {
    const std::vector<float> speech = Audio::read(*dir / "speech.wav", 0, 6, 1);
    ASSERT_EQ(speech.size(), 6u * 48000);
    struct Case {
        const char* name;
        float gain;
    } cases[] = {{"as recorded", 1.0f}, {"quiet", 0.03f}, {"hot", 4.0f}};
    for (const Case& c : cases) {
        std::vector<float> voice = speech;
        for (float& v : voice) v = std::clamp(v * c.gain, -1.0f, 1.0f);
        const Audio::Mastered m = Audio::master(voice);
        ASSERT_EQ(m.pcm.size(), 2 * voice.size()) << c.name;
        EXPECT_NEAR(reference(m.pcm, 2), -14.0, 0.3) << c.name;
        ASSERT_TRUE(m.lufs);
        EXPECT_NEAR(*m.lufs, reference(m.pcm, 2), 0.02) << c.name;
        EXPECT_LE(peak(m.pcm), loudness::ceiling) << c.name;
        // Both channels stay one voice, limited or not: the render holds it as one channel.
        const std::optional<std::vector<float>> one = Audio::sameChannels(m.pcm);
        ASSERT_TRUE(one) << c.name;
        EXPECT_EQ(Audio::doubled(*one), m.pcm) << c.name;
    }

    // A near-silent take is lifted by 30 dB in all, not 30 dB twice.
    std::vector<float> faint = speech;
    const float down = static_cast<float>(std::pow(10.0, (-60 - reference(stereo(speech), 2)) / 20));
    for (float& v : faint) v *= down;
    const double level = reference(stereo(faint), 2);
    ASSERT_NEAR(level, -60, 0.1);
    const Audio::Mastered lifted = Audio::master(faint);
    EXPECT_NEAR(reference(lifted.pcm, 2), level + 30, 0.1);
    EXPECT_LE(peak(lifted.pcm), peak(faint) * std::pow(10.0f, 1.5f) * 1.0001f);

    // Silence comes back doubled and unmeasured.
    const Audio::Mastered silent = Audio::master(std::vector<float>(48000, 0.0f));
    EXPECT_EQ(silent.pcm, std::vector<float>(96000, 0.0f));
    EXPECT_FALSE(silent.lufs);
}

TEST(AudioChannels, OneChannelOnlyWhereBothAreTheSameEverywhere) {
    struct Case {
        const char* what;
        std::vector<float> stereo;
        std::optional<std::vector<float>> one;
    };
    const std::vector<Case> cases{
        {"nothing", {}, std::vector<float>{}},
        {"the same", {0.5f, 0.5f, -0.25f, -0.25f, 0.0f, 0.0f}, std::vector<float>{0.5f, -0.25f, 0.0f}},
        {"the last frame differs", {0.5f, 0.5f, -0.25f, -0.25f, 0.0f, 1e-7f}, std::nullopt},
        {"the first frame differs", {0.5f, -0.5f, 0.25f, 0.25f}, std::nullopt},
        {"zeros of either sign", {0.0f, -0.0f}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::vector<float>> one = Audio::sameChannels(c.stereo);
        ASSERT_EQ(one.has_value(), c.one.has_value());
        if (!one) continue;
        EXPECT_EQ(*one, *c.one);
        EXPECT_EQ(Audio::doubled(*one), c.stereo);
    }
}

// Reel time of the song's click in a preview over silent voice.
double clickTime(const std::vector<float>& mix) {
    for (std::size_t k = 0; k < mix.size() / 2; ++k)
        if (mix[2 * k] > 0.5f) return static_cast<double>(k) / 48000;
    return -1;
}

TEST_F(AudioFiles, PreviewPlacesTheSongWhereTheEditAsks) {
    const std::vector<float> silence(2 * 6 * 48000, 0.0f);
    // The song time that plays at reel 0 is `start`: the click at 3 s lands at 3 − start.
    for (double start : {2.0, 0.0, -1.5, 0.7371}) {
        const std::vector<float> mix = Audio::preview(silence, *dir / "song.wav", start, 1.0f, 6);
        ASSERT_EQ(mix.size(), silence.size());
        EXPECT_NEAR(clickTime(mix), 3 - start, 0.001) << start;
        EXPECT_LE(peak(mix), loudness::ceiling);
        if (start < 0) {
            for (std::size_t k = 0; k < 72000 * 2; ++k) ASSERT_EQ(mix[k], 0.0f) << k;
        }
    }

    // The song is brought to −14 LUFS and scaled by the volume, under the voice.
    const std::vector<float> song = Audio::preview(silence, *dir / "song.wav", 3.5, 1.0f, 6);
    EXPECT_NEAR(reference(song, 2), -14, 0.3);
    const std::vector<float> soft = Audio::preview(silence, *dir / "song.wav", 3.5, 0.35f, 6);
    EXPECT_NEAR(reference(soft, 2), -14 + 20 * std::log10(0.35), 0.3);
    std::vector<float> voice = stereo(sine(6, 997, 0.1));
    const std::vector<float> both = Audio::preview(voice, *dir / "song.wav", 3.5, 0.35f, 6);
    EXPECT_GT(reference(both, 2), reference(voice, 2));

    // A faint song is lifted by at most 30 dB.
    const std::vector<float> faint = Audio::preview(silence, *dir / "faint.wav", 3.5, 1.0f, 6);
    const double faintLevel = reference(Audio::read(*dir / "faint.wav", 3.5, 6, 2), 2);
    EXPECT_NEAR(reference(faint, 2), faintLevel + 30, 0.2);

    // A song that starts after the reel is not heard: the voice alone, limited.
    std::vector<float> hot = stereo(sine(6, 997, 1.2));
    std::vector<float> limited = hot;
    loudness::limit(limited, 2);
    EXPECT_EQ(Audio::preview(hot, *dir / "song.wav", -6, 1.0f, 6), limited);
}

TEST_F(AudioFiles, ReadingAndItsFailures) {
    // Always the asked length, zero past the file's end.
    const std::vector<float> tail = Audio::read(*dir / "song.wav", 7.5, 1.0, 2);
    ASSERT_EQ(tail.size(), 96000u);
    EXPECT_EQ(tail[2 * 30000], 0.0f);
    EXPECT_NE(tail[2 * 1000], 0.0f);
    EXPECT_EQ(Audio::read(*dir / "song.wav", 0, 1.0 / 96000, 1).size(), 1u);  // half a frame rounds up

    try {
        Audio::preview(std::vector<float>(96000, 0.0f), *dir / "mute.mp4", 0, 1, 1);
        ADD_FAILURE() << "a song without sound was mixed";
    } catch (const Failure& f) {
        EXPECT_STREQ(f.what(), "mute.mp4 has no audio");
    }
    EXPECT_THROW(Audio::preview(std::vector<float>(96000, 0.0f), *dir / "gone.wav", 0, 1, 1), media::MediaError);
}

}  // namespace
}  // namespace tavo::Renderer
