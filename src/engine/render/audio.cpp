/*
 * Reads, measures and levels sound held as interleaved float samples at kRate. read() delivers
 * buffers of an exact length, and loudness() decides whether there is enough sound to level at
 * all. master() and preview() build on it: they move a voice or a song towards kTargetLufs, with
 * the boost capped at kMaxBoostDb, and then run the limiter over the result. No state is kept
 * between calls.
 */
#include "engine/render/audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "engine/render/render_failure.h"
#include "engine/render/timeline.h"
#include "platform/loudness/loudness.h"
#include "platform/media/media.h"

namespace tavo::Renderer::Audio {

namespace {

// Counted in frames, not samples, and tied to a rate of 48000: 19200 / 48000 = 0.4 s.
constexpr std::size_t kBlock = 19200;  // 400 ms

void scale(std::span<float> samples, float gain) {
    for (float& s : samples) s *= gain;
}

}  // namespace

std::size_t framesOf(double seconds) {
    // Written as !(seconds > 0) so that NaN is refused along with zero and negative lengths;
    // infinity must not reach the integer cast either.
    if (!(seconds > 0) || !std::isfinite(seconds)) return 0;
    return static_cast<std::size_t>(nearest(seconds * kRate));
}

std::vector<float> read(const std::string& path, double start, double duration, int channels) {
    const std::size_t frames = framesOf(duration);
    if (frames == 0) return {};
    std::vector<float> out = media::readAudio(path, {kRate, channels}, start, start + duration);
    // Pads with silence or cuts, so callers can rely on exactly frames × channels samples whatever
    // the file yields.
    out.resize(frames * static_cast<std::size_t>(channels), 0.0f);
    return out;
}

std::optional<double> loudness(std::span<const float> samples, int channels) {
    if (channels <= 0) return std::nullopt;
    // The library measures as soon as one whole 400 ms block is in; a sound of 0.4 s or less has no
    // loudness here, so such a short one is turned away before it.
    if (samples.size() / static_cast<std::size_t>(channels) <= kBlock) return std::nullopt;
    return loudness::integrated(samples, channels, kRate);
}

// Gives the single channel when left and right match throughout, and nothing at the first
// difference; doubled() turns the result back into the same stereo. Empty input gives an empty
// channel, not nullopt.
std::optional<std::vector<float>> sameChannels(std::span<const float> stereo) {
    std::vector<float> one(stereo.size() / 2);
    for (std::size_t k = 0; k < one.size(); ++k) {
        // Compared as bits: the same sample, signed zeros and all.
        if (std::memcmp(&stereo[2 * k], &stereo[2 * k + 1], sizeof(float)) != 0) return std::nullopt;
        one[k] = stereo[2 * k];
    }
    return one;
}

std::vector<float> doubled(std::span<const float> mono) {
    std::vector<float> out(mono.size() * 2);
    for (std::size_t k = 0; k < mono.size(); ++k) out[2 * k] = out[2 * k + 1] = mono[k];
    return out;
}

Mastered master(std::span<const float> voice) {
    Mastered out;
    out.pcm.resize(voice.size() * 2);
    for (std::size_t k = 0; k < voice.size(); ++k) out.pcm[2 * k] = out.pcm[2 * k + 1] = voice[k];
    const std::optional<double> first = loudness(out.pcm, 2);
    // Too short to measure: the doubled voice goes back with neither gain nor limiting.
    if (!first) return out;
    // Two passes, as the limiter takes some loudness back; the boosts together stay within the cap.
    const double boost1 = std::min(kTargetLufs - *first, kMaxBoostDb);
    // Decibels become a factor by 10^(dB / 20), so 6 dB roughly doubles the samples. Only the
    // upper end is capped: a voice above the target gets a negative boost and is turned down.
    scale(out.pcm, static_cast<float>(std::pow(10.0, boost1 / 20)));
    loudness::limit(out.pcm, 2);
    if (const std::optional<double> second = loudness(out.pcm, 2)) {
        // If the first pass used up the cap, nothing is left here and this pass can only hold or
        // lower the level.
        const double boost2 = std::min(kTargetLufs - *second, kMaxBoostDb - boost1);
        scale(out.pcm, static_cast<float>(std::pow(10.0, boost2 / 20)));
        loudness::limit(out.pcm, 2);
    }
    out.lufs = loudness(out.pcm, 2);
    if (!out.lufs) out.lufs = kTargetLufs;
    return out;
}

// Here `voice` is already stereo, unlike in master(), and the result keeps its length. A negative
// start delays the song: with start -2 and duration 10, lead is 2 and 8 s of music are read from
// the song's beginning.
std::vector<float> preview(std::span<const float> voice, const std::string& song, double start, float volume,
                           double duration) {
    if (media::probe(song).audio.empty())
        throw Failure(std::filesystem::path(song).filename().string() + " has no audio");
    std::vector<float> out(voice.begin(), voice.end());
    const double lead = std::max(-start, 0.0);
    const double from = std::max(start, 0.0);
    if (lead < duration) {
        // Times on the placement clock, as everywhere the reel is laid out.
        const double at = static_cast<double>(ticks(from)) / kTicksPerSecond;
        const double length = static_cast<double>(ticks(duration - lead)) / kTicksPerSecond;
        const std::vector<float> music = read(song, at, length, 2);
        // Stays at 1 when the music is too short to measure.
        float gain = 1.0f;
        if (const std::optional<double> level = loudness(music, 2))
            gain = static_cast<float>(std::pow(10.0, std::min(kTargetLufs - *level, kMaxBoostDb) / 20));
        const std::size_t offset = 2 * framesOf(lead);
        if (offset < out.size()) {
            const std::size_t n = std::min(out.size() - offset, music.size());
            for (std::size_t k = 0; k < n; ++k) out[offset + k] += volume * gain * music[k];
        }
    }
    // Limited after mixing, because the sum can peak higher than either part.
    loudness::limit(out, 2);
    return out;
}

}  // namespace tavo::Renderer::Audio
