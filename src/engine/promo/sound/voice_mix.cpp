#include "engine/promo/sound/voice_mix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "engine/render/audio.h"
#include "platform/loudness/loudness.h"

namespace tavo::Promo {

namespace {

namespace Audio = Renderer::Audio;

// The gain that brings `measured` to `target`, at most kMaxGainDb; 1 when nothing was measured.
double gainTo(double target, std::optional<double> measured) {
    if (!measured) return 1.0;
    const double g = std::pow(10.0, std::min(target - *measured, kMaxGainDb) / 20);
    return std::isfinite(g) ? g : 1.0;
}

// Envelope follower and duck smoothing, per frame at 48 kHz.
constexpr float kAttack = 0.00069420337f;    // 30 ms
constexpr float kRelease = 0.000046295223f;  // 450 ms
constexpr float kSmooth = 0.00026038277f;    // 80 ms
// −38 dBFS: the voice level above which the music ducks, for the voice at its target.
constexpr double kThreshold = 0.012589254;

}  // namespace

Stems stems(std::span<const float> voice, double at, std::span<const float> music) {
    const std::size_t frames = music.size() / 2;
    Stems out;
    out.voice.assign(frames, 0.0f);
    out.music.assign(music.size(), 0.0f);
    if (frames == 0) return out;

    // Only the part of the voice inside the film is placed: a clip reaching past either end is cut.
    const double start = std::round(at * Audio::kRate);
    if (std::isfinite(start) && start < static_cast<double>(frames) && start + static_cast<double>(voice.size()) > 0) {
        const auto offset = static_cast<std::int64_t>(start);
        const std::int64_t first = std::max<std::int64_t>(0, -offset);
        const std::int64_t last =
            std::min(static_cast<std::int64_t>(voice.size()), static_cast<std::int64_t>(frames) - offset);
        for (std::int64_t i = first; i < last; ++i)
            out.voice[static_cast<std::size_t>(offset + i)] = voice[static_cast<std::size_t>(i)];
    }

    const double voiceGain = gainTo(kVoiceLufs, Audio::loudness(out.voice, 1));
    const double musicGain = gainTo(kMusicLufs, Audio::loudness(music.first(frames * 2), 2));
    const float gv = static_cast<float>(voiceGain), gm = static_cast<float>(musicGain);
    const float threshold = static_cast<float>(kThreshold / std::max(voiceGain, 0.000001));

    float envelope = 0, duck = 1;
    for (std::size_t k = 0; k < frames; ++k) {
        const float x = std::fabs(out.voice[k]);
        envelope += (x - envelope) * (envelope < x ? kAttack : kRelease);
        duck += ((threshold < envelope ? kDuck : 1.0f) - duck) * kSmooth;
        out.voice[k] *= gv;
        out.music[2 * k] = duck * (gm * music[2 * k]);
        out.music[2 * k + 1] = duck * (gm * music[2 * k + 1]);
    }
    return out;
}

std::vector<float> mix(std::span<const float> voice, double at, std::span<const float> music) {
    Stems parts = stems(voice, at, music);
    std::vector<float>& sum = parts.music;
    const std::size_t frames = parts.voice.size();
    for (std::size_t k = 0; k < frames; ++k) {
        sum[2 * k] = parts.voice[k] + sum[2 * k];
        sum[2 * k + 1] = parts.voice[k] + sum[2 * k + 1];
    }
    if (const std::optional<double> level = Audio::loudness(sum, 2); level) {
        const float g = static_cast<float>(gainTo(kDeliveryLufs, level));
        for (float& s : sum) s *= g;
    }
    loudness::limit(sum, 2);
    return std::move(parts.music);
}

}  // namespace tavo::Promo
