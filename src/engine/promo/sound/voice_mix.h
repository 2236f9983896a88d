// The promo film's final sound: the creator's voice placed at its film time over the music bed,
// each brought to its own loudness, the music ducked under the voice, the sum brought to the
// delivery loudness and its peaks limited to the limiter's ceiling (platform/loudness).
#pragma once

#include <span>
#include <vector>

namespace tavo::Promo {

inline constexpr double kVoiceLufs = -16.0;     // the voice alone, measured mono
inline constexpr double kMusicLufs = -21.0;     // the bed alone, measured stereo
inline constexpr double kDeliveryLufs = -14.0;  // the finished sum
// How far the music dips while the voice speaks: −8 dB.
inline constexpr float kDuck = 0.39810717f;
// No gain of the mix lifts anything by more than this: a near-silent voice or bed would
// otherwise be raised into loud noise.
inline constexpr double kMaxGainDb = 30.0;

// The two parts of the sum before delivery, each already at its level: `voice` is mono (the
// placed voice times its gain, one sample per film frame) and `music` interleaved stereo (the bed
// times its gain and the duck gain of each frame).
struct Stems {
    std::vector<float> voice;
    std::vector<float> music;
};

// `voice` is mono at 48 kHz with its first sample at film time `at` seconds; `music` is
// interleaved stereo at 48 kHz and sets the film's length: voice outside it is dropped.
Stems stems(std::span<const float> voice, double at, std::span<const float> music);

// The finished film sound, interleaved stereo, exactly as many samples as `music`. Never fails.
std::vector<float> mix(std::span<const float> voice, double at, std::span<const float> music);

}  // namespace tavo::Promo
