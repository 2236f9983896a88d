#include "engine/render/audio.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include "engine/render/render_failure.h"
#include "engine/render/timeline.h"
#include "platform/loudness/loudness.h"
#include "platform/media/media.h"

namespace tavo::Renderer::Audio {

namespace {

constexpr std::size_t kBlock = 19200;  // 400 ms
constexpr std::size_t kWindow = 240;   // limiter look-ahead, 5 ms
// Release towards unity: 1 − e^(−1/3840), an 80 ms time constant.
constexpr float kRelease = 0.00026038277f;

void scale(std::span<float> samples, float gain) {
    for (float& s : samples) s *= gain;
}

}  // namespace

std::size_t framesOf(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) return 0;
    return static_cast<std::size_t>(nearest(seconds * kRate));
}

std::vector<float> read(const std::string& path, double start, double duration, int channels) {
    const std::size_t frames = framesOf(duration);
    if (frames == 0) return {};
    std::vector<float> out = media::readAudio(path, {kRate, channels}, start, start + duration);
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

void limit(std::span<float> samples, int channels) {
    if (channels <= 0) return;
    const std::size_t ch = static_cast<std::size_t>(channels);
    const std::size_t frames = samples.size() / ch;
    auto peakOf = [&](std::size_t i) {
        float peak = 0;
        for (std::size_t c = 0; c < ch; ++c) peak = std::max(peak, std::fabs(samples[i * ch + c]));
        return peak;
    };
    bool any = false;
    for (std::size_t i = 0; i < frames && !any; ++i) any = peakOf(i) > ceiling;
    if (!any) return;

    // One pass with three fronts, each W frames behind the one before: frame p's need (ceiling /
    // peak when the peak is above the ceiling, else 1) enters a sliding-window minimum; at
    // j = p − W that minimum over [j − W, j + W] is g[j], which enters a running sum; at
    // i = j − W the mean of g over [i − W, i + W] caps the envelope that scales frame i. Only
    // 2W + 2 frames of state are kept, and frames are scaled only after their needs were read.
    constexpr std::size_t W = kWindow;
    constexpr std::size_t R = 2 * W + 2;
    struct Need {
        std::size_t at;
        double value;
    };
    std::array<Need, R> queue;  // ring; needs increase from head to tail
    std::size_t head = 0, count = 0;
    std::array<double, R> g{};  // ring of g by frame
    double sum = 0;             // sum of g over [low, j]
    std::size_t low = 0;
    float env = 1.0f;
    for (std::size_t p = 0; p < frames + 2 * W; ++p) {
        if (p < frames) {
            const float peak = peakOf(p);
            const double need = peak > ceiling ? static_cast<double>(ceiling) / peak : 1.0;
            while (count > 0 && queue[(head + count - 1) % R].value >= need) --count;
            queue[(head + count) % R] = {p, need};
            ++count;
        }
        if (p < W) continue;
        const std::size_t j = p - W;
        if (j < frames) {
            while (queue[head].at + W < j) {
                head = (head + 1) % R;
                --count;
            }
            g[j % R] = queue[head].value;
            sum += queue[head].value;
        }
        if (p < 2 * W) continue;
        const std::size_t i = p - 2 * W;
        const std::size_t lo = i >= W ? i - W : 0;
        for (; low < lo; ++low) sum -= g[low % R];
        const std::size_t hi = std::min(i + W + 1, frames);
        const float avg = static_cast<float>(sum / static_cast<double>(hi - lo));
        env = env + (1.0f - env) * kRelease;
        env = std::min(env, avg);
        for (std::size_t c = 0; c < ch; ++c) {
            float& s = samples[i * ch + c];
            s *= env;
            // The gain is at most ceiling / peak; this only absorbs the last bit of rounding.
            if (std::fabs(s) > ceiling) s = std::copysign(ceiling, s);
        }
    }
}

Mastered master(std::span<const float> voice) {
    Mastered out;
    out.pcm.resize(voice.size() * 2);
    for (std::size_t k = 0; k < voice.size(); ++k) out.pcm[2 * k] = out.pcm[2 * k + 1] = voice[k];
    const std::optional<double> first = loudness(out.pcm, 2);
    if (!first) return out;
    // Two passes, as the limiter takes some loudness back; the boosts together stay within the cap.
    const double boost1 = std::min(kTargetLufs - *first, kMaxBoostDb);
    scale(out.pcm, static_cast<float>(std::pow(10.0, boost1 / 20)));
    limit(out.pcm, 2);
    if (const std::optional<double> second = loudness(out.pcm, 2)) {
        const double boost2 = std::min(kTargetLufs - *second, kMaxBoostDb - boost1);
        scale(out.pcm, static_cast<float>(std::pow(10.0, boost2 / 20)));
        limit(out.pcm, 2);
    }
    out.lufs = loudness(out.pcm, 2);
    if (!out.lufs) out.lufs = kTargetLufs;
    return out;
}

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
        float gain = 1.0f;
        if (const std::optional<double> level = loudness(music, 2))
            gain = static_cast<float>(std::pow(10.0, std::min(kTargetLufs - *level, kMaxBoostDb) / 20));
        const std::size_t offset = 2 * framesOf(lead);
        if (offset < out.size()) {
            const std::size_t n = std::min(out.size() - offset, music.size());
            for (std::size_t k = 0; k < n; ++k) out[offset + k] += volume * gain * music[k];
        }
    }
    limit(out, 2);
    return out;
}

}  // namespace tavo::Renderer::Audio
