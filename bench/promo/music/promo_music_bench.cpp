// Prints how long the promo film's sound takes for a 60 s film: composing the music bed from its
// cues and mixing a 53.5 s voice into it; against the reel's voice mastering of the same voice
// (loudness, gain and limiter over 60 s of stereo), measured in the same run.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/promo/score.h"
#include "engine/promo/sound/voice_mix.h"
#include "engine/render/audio.h"

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Speech-like noise: syllable bursts with short pauses.
std::vector<float> voiceOf(double seconds) {
    std::mt19937 rng(11);
    std::normal_distribution<double> n(0, 0.3);
    std::vector<float> s(static_cast<std::size_t>(seconds * 48000));
    double lp = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
        const double t = static_cast<double>(k) / 48000;
        lp += 0.3 * (n(rng) - lp);
        s[k] = static_cast<float>((std::fmod(t, 0.5) < 0.38 ? 1.0 : 0.05) * 0.2 * lp / 0.3);
    }
    return s;
}

}  // namespace

int main() {
    using namespace tavo;
    Score::Cues cues;
    cues.talkStart = 2.1;
    cues.talkEnd = 55.6;
    cues.outro = cues.talkEnd + 0.8;
    cues.length = cues.talkEnd + 4.4;
    cues.payoff = 40.0;
    for (double t = 6.0; t < 50; t += 7.5) cues.notes.push_back(t);
    const std::vector<float> voice = voiceOf(cues.talkEnd - cues.talkStart);

    double bed = 1e9, mix = 1e9, reference = 1e9;
    for (int run = 0; run < 3; ++run) {
        auto t0 = Clock::now();
        const Score::Bed b = Score::compose(cues);
        bed = std::min(bed, since(t0));
        t0 = Clock::now();
        const std::vector<float> m = Promo::mix(voice, cues.talkStart, b.pcm);
        mix = std::min(mix, since(t0));
        if (m.size() != b.pcm.size()) std::fprintf(stderr, "promo music bench: unexpected result\n");

        std::vector<float> padded(b.pcm.size() / 2, 0.0f);
        std::copy(voice.begin(), voice.end(), padded.begin() + 100800);
        t0 = Clock::now();
        const Renderer::Audio::Mastered r = Renderer::Audio::master(padded);
        reference = std::min(reference, since(t0));
        if (!r.lufs) std::fprintf(stderr, "promo music bench: reference measured nothing\n");
    }
    std::printf(
        "promo sound, 60 s film (best of 3): bed %.3f s + mix %.3f s = %.3f s; "
        "%.2fx the reel's voice mastering of the same 60 s (%.3f s); bed %.2fx, mix %.2fx\n",
        bed, mix, bed + mix, (bed + mix) / reference, reference, bed / reference, mix / reference);
    return 0;
}
