#include <algorithm>
#include <array>
#include <cmath>

#include "platform/loudness/loudness.h"

namespace tavo::loudness {

namespace {

constexpr std::size_t kWindow = 240;  // look-ahead, 5 ms at 48 kHz
// Release towards unity: 1 − e^(−1/3840), an 80 ms time constant at 48 kHz.
constexpr float kRelease = 0.00026038277f;

}  // namespace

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

}  // namespace tavo::loudness
