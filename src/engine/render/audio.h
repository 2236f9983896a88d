// The reel's sound as plain 32-bit floats at 48 kHz, interleaved by frame (frame k of an n-channel
// array is the n values from index k × n): reading, integrated loudness after ITU-R BS.1770, voice
// mastering to −14 LUFS and the preview mix with the song, both held under the limiter's ceiling
// (platform/loudness).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavo::Renderer::Audio {

inline constexpr int kRate = 48000;

// Every loudness target.
inline constexpr double kTargetLufs = -14.0;

// The largest boost mastering gives a take in total, and the preview gives a song, in dB: more
// turns a near-silent recording's hiss into loud noise.
inline constexpr double kMaxBoostDb = 30.0;

// Frames of a span of `seconds`: seconds × 48000 to the nearest whole number, never below 0.
std::size_t framesOf(double seconds);

// The sound of `path` (a movie or an audio file, its first audio track) from `start` for
// `duration` seconds: exactly framesOf(duration) × channels samples, zero where the file has no
// sound. Throws media::MediaError when the file cannot be read, including half-way.
std::vector<float> read(const std::string& path, double start, double duration, int channels);

// Integrated loudness in LUFS; nothing for 0.4 s or less, or when no block passes the gates.
// `channels` is 1 or 2, every channel weighted 1.
std::optional<double> loudness(std::span<const float> samples, int channels);

struct Mastered {
    std::vector<float> pcm;      // stereo
    std::optional<double> lufs;  // loudness of the result; nothing when the voice is silent
};

// A mono voice made stereo, brought to −14 LUFS (boosted by at most kMaxBoostDb in total) and
// limited to loudness::ceiling.
Mastered master(std::span<const float> voice);

// The one channel of a stereo sound whose two channels are the same sample for sample, as a
// mastered voice's are; nothing when they differ anywhere.
std::optional<std::vector<float>> sameChannels(std::span<const float> stereo);
// A mono sound made stereo, each sample on both channels.
std::vector<float> doubled(std::span<const float> mono);

// The mastered stereo voice with the song's first audio track mixed in, normalised to −14 LUFS
// (boosted by at most kMaxBoostDb) and scaled by `volume`, and the sum limited. `start` is the
// song time that plays at reel time 0 (negative: the song starts −start seconds into the reel).
// The result is as long as the voice. Throws Failure "<song file> has no audio" for a song
// without sound, media::MediaError when it cannot be read.
std::vector<float> preview(std::span<const float> voice, const std::string& song, double start, float volume,
                           double duration);

}  // namespace tavo::Renderer::Audio
