#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/promo/score.h"
#include "engine/promo/sound/voice_mix.h"
#include "engine/render/audio.h"
#include "platform/loudness/loudness.h"
#include "sound_checks.h"

namespace tavo {
namespace {

using namespace promo_testing;

// The cues of a film whose talk runs from `start` for `talk` seconds.
Score::Cues cuesOf(double start, double talk, std::optional<double> payoff, std::vector<double> notes = {},
                   bool studio = false) {
    Score::Cues c;
    c.talkStart = start;
    c.talkEnd = start + talk;
    c.outro = c.talkEnd + 0.8;
    c.length = c.talkEnd + 4.4;
    c.notes = std::move(notes);
    c.payoff = payoff;
    c.studio = studio;
    return c;
}

TEST(ScoreTempo, PutsThePayoffOnABarLineWithinTheLooksRange) {
    struct Case {
        std::optional<double> payoffAfter;  // seconds after the talk starts
        bool studio;
        double bpm;
    };
    const std::vector<Case> cases{
        {std::nullopt, false, 100}, {std::nullopt, true, 88},
        {3.0, false, 100},          {2.0, true, 88},   // too early to time the tempo by
        {12.0, false, 100},         {12.0, true, 80},  // Studio: 80 and 100 in range, 80 nearer
        {15.0, false, 96},          {15.0, true, 80},  // Studio: 80 and 96 equally near, the slower wins
        {3.5, false, 100},          {3.5, true, 88},   // no candidate in range
        {13.0, false, 1200.0 / 13}, {-4.0, false, 100},
    };
    for (const Case& c : cases) {
        const auto payoff = c.payoffAfter ? std::optional<double>(2.1 + *c.payoffAfter) : std::nullopt;
        EXPECT_NEAR(Score::tempo(cuesOf(2.1, 20, payoff, {}, c.studio)), c.bpm, 1e-9)
            << (c.payoffAfter ? *c.payoffAfter : -1) << (c.studio ? " studio" : " film");
    }
}

TEST(ScoreCompose, IsAPureFunctionOfTheCues) {
    for (bool studio : {false, true}) {
        const Score::Cues cues = cuesOf(2.1, 9, 2.1 + 6.2, {4.0, 7.3}, studio);
        const Score::Bed a = Score::compose(cues), b = Score::compose(cues);
        ASSERT_EQ(a.pcm.size(), 2 * static_cast<std::size_t>(cues.length * 48000));
        EXPECT_EQ(std::memcmp(a.pcm.data(), b.pcm.data(), a.pcm.size() * sizeof(float)), 0);
        EXPECT_EQ(a.bpm, b.bpm);
        // Both looks sound, and neither clips on its own.
        EXPECT_GT(peak(a.pcm), 0.2f);
        EXPECT_LT(peak(a.pcm), 1.0f);

        // The chimes draw nothing from the generator: without notes every other sample is the
        // same, and the notes change only the 0.31 s after each note.
        Score::Cues quiet = cues;
        quiet.notes.clear();
        const Score::Bed c = Score::compose(quiet);
        std::size_t changed = 0;
        for (std::size_t k = 0; k < c.pcm.size(); ++k) {
            const double t = static_cast<double>(k / 2) / 48000;
            const bool chime = (t >= 4.0 && t < 4.32) || (t >= 7.3 && t < 7.62);
            if (!chime && a.pcm[k] != c.pcm[k]) ++changed;
        }
        EXPECT_EQ(changed, 0u);
        EXPECT_NE(std::memcmp(a.pcm.data(), c.pcm.data(), a.pcm.size() * sizeof(float)), 0);

        // The last 1.2 s fade linearly to nothing.
        const std::vector<double> mid = band(a.pcm, {1, 0, 0, 0, 0});
        EXPECT_GT(power(mid, cues.length - 1.2, cues.length - 1.1), 100 * power(mid, cues.length - 0.02, cues.length));
    }
}

TEST(ScoreCompose, CuesSoundWhereTheScriptPutsThem) {
    struct Case {
        double start, talk, payoffAfter;
        std::vector<double> notes;
        bool studio;
    };
    const std::vector<Case> cases{
        {2.1, 16.5, 13.0, {5.35, 11.02, 15.6}, false},  // tempo 92.3: the payoff on bar 5
        {1.7, 12.0, 7.5, {3.9}, true},                  // tempo 96 within the Studio range
        {0.6, 14.0, -1, {2.45, 9.8}, false},            // no payoff: the groove fills out at bar 4
    };
    for (const Case& c : cases) {
        const auto payoff = c.payoffAfter > 0 ? std::optional<double>(c.start + c.payoffAfter) : std::nullopt;
        const Score::Cues cues = cuesOf(c.start, c.talk, payoff, c.notes, c.studio);
        const Score::Bed bed = Score::compose(cues);
        const double beat = 60 / bed.bpm, bar = 4 * beat;
        const int payoffBar = payoff ? static_cast<int>(std::lround(c.payoffAfter / bar)) : 0;
        if (payoff) {
            EXPECT_NEAR(c.start + payoffBar * bar, *payoff, 1e-9) << "the payoff sits on a bar line";
        }

        // A kick on every beat that carries one (the even beats, every beat from the full bar on),
        // none on the beat before the payoff bar and none once the talk is over.
        const std::vector<double> low = band(bed.pcm, lowPass(150));
        int kicks = 0;
        std::vector<double> loud, breath;
        for (int k = 0; c.start + k * bar < cues.talkEnd - 0.2; ++k) {
            const bool full = payoff ? k >= payoffBar : k > 3;
            for (int j = 0; j < 4; ++j) {
                const double t = c.start + k * bar + j * beat;
                if (t >= cues.talkEnd - 0.2) break;
                if (payoff && k == payoffBar - 1 && j == 3) {
                    breath.push_back(power(low, t, t + 0.1));
                    continue;
                }
                if (j % 2 == 1 && !full) continue;
                loud.push_back(power(low, t, t + 0.1));
                const std::optional<double> at = onsetNear(low, t);
                ASSERT_TRUE(at) << "no kick at " << t;
                EXPECT_NEAR(*at, t, 0.010) << "kick at " << t;
                ++kicks;
            }
        }
        EXPECT_GT(kicks, 10);
        EXPECT_EQ(breath.size(), payoff ? 1u : 0u);
        const double quietest = *std::min_element(loud.begin(), loud.end());
        for (double b : breath) EXPECT_LT(b, 0.05 * quietest);
        EXPECT_LT(power(low, cues.talkEnd + 0.4, cues.talkEnd + 1.0), 0.05 * quietest);

        // The payoff and outro arpeggios start on their cues: their first note's second harmonic
        // (an octave above it, 72 or 69 in the Studio look) is where nothing else sounds steadily.
        const double octave = 440 * std::pow(2.0, ((c.studio ? 81 : 84) - 69) / 12.0);
        const std::vector<double> bell = band(bed.pcm, bandPass(octave, 8));
        std::vector<double> arpeggios{cues.outro + 0.25};
        if (payoff) arpeggios.push_back(*payoff);
        for (double t : arpeggios) {
            const std::optional<double> at = onsetNear(bell, t);
            ASSERT_TRUE(at) << "no arpeggio at " << t;
            EXPECT_NEAR(*at, t, 0.010) << "arpeggio at " << t;
        }

        // A chime on every notification. What the notes add is the chimes alone (they draw nothing
        // from the generator), so they are found apart from the payoff arpeggio, whose second
        // harmonic can share their pitch.
        Score::Cues quiet = cues;
        quiet.notes.clear();
        const Score::Bed without = Score::compose(quiet);
        std::vector<float> chimes(bed.pcm.size());
        for (std::size_t k = 0; k < chimes.size(); ++k) chimes[k] = bed.pcm[k] - without.pcm[k];
        const std::vector<double> high = band(chimes, bandPass(1318.51, 8));
        for (double note : c.notes) {
            const std::optional<double> at = onsetNear(high, note);
            ASSERT_TRUE(at) << "no chime at " << note;
            EXPECT_NEAR(*at, note, 0.010) << "chime at " << note;
        }
    }
}

TEST(ScoreCompose, CutsVoicesAtTheFilmsEdges) {
    // The rising whoosh starts before the film, notes and the closing chord run past its end,
    // and a film of no length has no samples at all.
    Score::Cues cues = cuesOf(0.1, 1.0, 0.5, {-0.1, 0.0, 5.3, 5.5, 40.0});
    cues.length = 3.0;
    const Score::Bed bed = Score::compose(cues);
    EXPECT_EQ(bed.pcm.size(), 2u * 144000);
    for (float s : bed.pcm) ASSERT_TRUE(std::isfinite(s));
    cues.length = 0;
    EXPECT_TRUE(Score::compose(cues).pcm.empty());
    cues.length = 2;
    cues.talkEnd = std::nan("");
    const Score::Bed nothing = Score::compose(cues);
    EXPECT_EQ(nothing.pcm.size(), 2u * 96000);
    EXPECT_EQ(peak(nothing.pcm), 0.0f);
}

// Noise in syllable-like bursts with short pauses, mono, at roughly `level` peak.
std::vector<float> speechLike(double seconds, double level, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0, 0.3);
    std::vector<float> s(static_cast<std::size_t>(seconds * 48000));
    double lp = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
        const double t = static_cast<double>(k) / 48000;
        lp += 0.3 * (n(rng) - lp);
        s[k] = static_cast<float>((std::fmod(t, 0.5) < 0.38 ? 1.0 : 0.05) * level * lp / 0.3);
    }
    return s;
}

TEST(PromoMix, BringsVoiceAndMusicToTheirLevelsAndDucksUnderTheVoice) {
    const Score::Cues cues = cuesOf(2.1, 8.0, 2.1 + 5.0, {4.2});
    const std::vector<float> music = Score::compose(cues).pcm;
    for (double level : {0.02, 0.3, 2.5}) {
        const std::vector<float> voice = speechLike(8.0, level, 5);
        const Promo::Stems parts = Promo::stems(voice, cues.talkStart, music);
        EXPECT_NEAR(*lufs(parts.voice, 1), Promo::kVoiceLufs, 0.1);
        // The voice is placed at 2.1 s: frame 100 800 is its first sample.
        EXPECT_EQ(parts.voice[100799], 0.0f);
        EXPECT_NE(parts.voice[100800], 0.0f);

        // The music alone, unducked, is at its level; before the voice it is untouched.
        const Promo::Stems bare = Promo::stems({}, 0, music);
        EXPECT_NEAR(*lufs(bare.music, 2), Promo::kMusicLufs, 0.1);
        for (std::size_t k = 0; k < 2 * 100800; ++k) ASSERT_EQ(parts.music[k], bare.music[k]);
        // Well into the speech the music sits 8 dB down; 2 s after the voice stops it is back.
        EXPECT_NEAR(*lufsOf(parts.music, 2, 4.0, 9.5) - *lufsOf(bare.music, 2, 4.0, 9.5), -8.0, 0.3);
        EXPECT_NEAR(*lufsOf(parts.music, 2, 12.1, 13.5) - *lufsOf(bare.music, 2, 12.1, 13.5), 0.0, 0.3);

        const std::vector<float> mixed = Promo::mix(voice, cues.talkStart, music);
        ASSERT_EQ(mixed.size(), music.size());
        EXPECT_NEAR(*lufs(mixed, 2), Promo::kDeliveryLufs, 0.5);
        EXPECT_LE(peak(mixed), loudness::ceiling);
    }
}

TEST(PromoMix, EveryGainStaysWithinThirtyDecibels) {
    const Score::Cues cues = cuesOf(1.0, 6.0, std::nullopt);
    const std::vector<float> music = Score::compose(cues).pcm;
    // A voice at about −65 LUFS would need +49 dB: it gets +30 and no more.
    const std::vector<float> whisper = speechLike(6.0, 0.001, 7);
    const double before = *lufs(whisper, 1);
    ASSERT_LT(before, -55.0);
    const Promo::Stems parts = Promo::stems(whisper, cues.talkStart, music);
    const std::size_t at = 48000, loudest = static_cast<std::size_t>(std::max_element(whisper.begin(), whisper.end()) -
                                                                     whisper.begin());
    EXPECT_NEAR(parts.voice[at + loudest] / whisper[loudest], std::pow(10.0, Promo::kMaxGainDb / 20), 1e-3);

    // A bed 40 dB down likewise; the delivery then brings the whole to its loudness.
    std::vector<float> faint = music;
    for (float& s : faint) s *= 0.01f;
    const double faintLevel = *lufs(faint, 2);
    ASSERT_LT(faintLevel, Promo::kMusicLufs - Promo::kMaxGainDb - 5);
    EXPECT_NEAR(*lufs(Promo::stems({}, 0, faint).music, 2), faintLevel + Promo::kMaxGainDb, 0.1);
    EXPECT_NEAR(*lufs(Promo::mix(whisper, cues.talkStart, faint), 2), Promo::kDeliveryLufs, 0.5);
}

TEST(PromoMix, KeepsTheMusicsLengthWhateverTheVoice) {
    const Score::Cues cues = cuesOf(1.0, 3.0, std::nullopt);
    const std::vector<float> music = Score::compose(cues).pcm;
    const std::size_t frames = music.size() / 2;
    const std::vector<float> voice = speechLike(30.0, 0.3, 9);
    struct Case {
        double at;
        std::size_t firstFrame, firstSample;  // where the voice starts in the film and in itself
    };
    const std::vector<Case> cases{
        {7.5, 360000, 0},    // runs far past the film's end
        {-2.0, 0, 96000},    // starts before the film
        {9.0, frames, 0},    // wholly after it
        {-40.0, frames, 0},  // wholly before it
    };
    for (const Case& c : cases) {
        const Promo::Stems parts = Promo::stems(voice, c.at, music);
        ASSERT_EQ(parts.voice.size(), frames);
        ASSERT_EQ(parts.music.size(), music.size());
        for (std::size_t k = 0; k < frames; ++k) {
            if (k < c.firstFrame)
                ASSERT_EQ(parts.voice[k], 0.0f) << c.at;
            else
                ASSERT_EQ(parts.voice[k] == 0.0f, voice[c.firstSample + k - c.firstFrame] == 0.0f) << c.at;
        }
        EXPECT_EQ(Promo::mix(voice, c.at, music).size(), music.size());
    }
    // An odd sample count keeps its length; an empty bed gives an empty result.
    std::vector<float> odd = music;
    odd.push_back(0.5f);
    EXPECT_EQ(Promo::mix(voice, 0.5, odd).size(), odd.size());
    EXPECT_TRUE(Promo::mix(voice, 0.5, {}).empty());
}

TEST(PromoMix, WithoutAVoiceDeliversTheBedAlone) {
    const Score::Cues cues = cuesOf(1.5, 5.0, std::nullopt, {3.0});
    const std::vector<float> music = Score::compose(cues).pcm;
    const std::vector<float> silence(5 * 48000, 0.0f);
    const Promo::Stems bare = Promo::stems(silence, cues.talkStart, music);
    const double gain = std::pow(10.0, (Promo::kMusicLufs - *Renderer::Audio::loudness(music, 2)) / 20);
    for (std::size_t k = 0; k < music.size(); ++k) ASSERT_EQ(bare.music[k], static_cast<float>(gain) * music[k]);
    const std::vector<float> mixed = Promo::mix(silence, cues.talkStart, music);
    EXPECT_NEAR(*lufs(mixed, 2), Promo::kDeliveryLufs, 0.5);
    EXPECT_LE(peak(mixed), loudness::ceiling);
}

}  // namespace
}  // namespace tavo
