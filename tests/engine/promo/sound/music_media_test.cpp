// The promo film's sound on a real recording: the sample take's speech mixed into its bed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/promo/score.h"
#include "engine/promo/sound/voice_mix.h"
#include "engine/render/audio.h"
#include "engine/render/sound_fixtures.h"
#include "platform/loudness/loudness.h"
#include "platform/media/media.h"
#include "sound_checks.h"

namespace tavo {
namespace {

using namespace promo_testing;

TEST(PromoSoundOnSpeech, MeetsItsLevelsAndDucksUnderTheSpokenWords) {
    const char* fixtures = std::getenv("TAVO_FIXTURES");
    ASSERT_NE(fixtures, nullptr);
    const std::string take = std::string(fixtures) + "/sample-take.mp4";
    const double duration = media::probe(take).duration;
    ASSERT_GT(duration, 10.0);
    const std::vector<float> speech = Renderer::Audio::read(take, 0, duration, 1);

    Score::Cues cues;
    cues.talkStart = 2.1;
    cues.talkEnd = cues.talkStart + duration;
    cues.outro = cues.talkEnd + 0.8;
    cues.length = cues.talkEnd + 4.4;
    cues.notes = {4.6, 9.3};
    cues.payoff = cues.talkStart + 9.6;
    const Score::Bed bed = Score::compose(cues);
    const Promo::Stems parts = Promo::stems(speech, cues.talkStart, bed.pcm);
    const Promo::Stems bare = Promo::stems({}, 0, bed.pcm);
    const std::vector<float> mixed = Promo::mix(speech, cues.talkStart, bed.pcm);

    EXPECT_NEAR(*lufs(parts.voice, 1), Promo::kVoiceLufs, 0.1);
    EXPECT_NEAR(*lufs(bare.music, 2), Promo::kMusicLufs, 0.1);
    // Under the talk the music sits near 8 dB down (it lifts a little in the longer pauses), and
    // comes back once the voice has been gone for a while.
    const double under = *lufsOf(parts.music, 2, cues.talkStart + 0.5, cues.talkEnd) -
                         *lufsOf(bare.music, 2, cues.talkStart + 0.5, cues.talkEnd);
    EXPECT_LT(under, -6.5);
    EXPECT_GT(under, -8.2);
    EXPECT_NEAR(*lufsOf(parts.music, 2, cues.talkEnd + 2.5, cues.length - 1.2) -
                    *lufsOf(bare.music, 2, cues.talkEnd + 2.5, cues.length - 1.2),
                0.0, 0.2);
    EXPECT_NEAR(*lufs(mixed, 2), Promo::kDeliveryLufs, 0.5);
    EXPECT_LE(peak(mixed), loudness::ceiling);

    // Kept beside the build for listening and for a look at their spectrograms.
    const std::filesystem::path out = std::filesystem::path(TAVO_BINARY_DIR) / "promo-sound";
    std::filesystem::create_directories(out);
    Renderer::testing::writeWav((out / "bed.wav").string(), bed.pcm, 2);
    Renderer::testing::writeWav((out / "mix.wav").string(), mixed, 2);
}

}  // namespace
}  // namespace tavo
