#include "platform/speech/utterances.h"

#include <algorithm>
#include <cmath>

namespace tavo::speech {
namespace {

constexpr std::size_t kFrame = 160;  // 10 ms

struct Island {
    std::size_t begin = 0;  // frames
    std::size_t end = 0;
};

float percentile(std::vector<float> values, double p) {
    std::sort(values.begin(), values.end());
    auto i = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[std::min(i, values.size() - 1)];
}

}  // namespace

std::vector<Utterance> splitUtterances(std::span<const float> samples, const UtteranceLimits& limits) {
    const std::size_t n = samples.size();
    const std::size_t frames = (n + kFrame - 1) / kFrame;
    if (frames == 0) return {};

    std::vector<float> level(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        const std::size_t b = f * kFrame, e = std::min(n, b + kFrame);
        double sum = 0;
        for (std::size_t i = b; i < e; ++i) sum += double(samples[i]) * samples[i];
        const double rms = std::sqrt(sum / double(e - b));
        level[f] = float(20.0 * std::log10(std::max(rms, 1e-6)));
    }

    // The quiet threshold sits between the noise floor and the voice: recordings differ by tens of
    // dB in gain, so an absolute threshold would either swallow soft speakers or cut at every
    // breath of loud ones. Below -70 dBFS nothing is speech whatever the recording.
    const float floor = percentile(level, 0.10);
    const float loud = percentile(level, 0.95);
    if (loud < -70.0f) return {};
    const float quiet = loud - floor < 6.0f ? -70.0f : floor + 0.3f * (loud - floor);

    // Islands of sound, with quiet gaps shorter than a pause bridged over (stop closures and short
    // breaths inside a sentence are not pauses).
    const auto pauseFrames = static_cast<std::size_t>(limits.pause * 100.0);
    std::vector<Island> islands;
    for (std::size_t f = 0; f < frames; ++f) {
        if (level[f] < quiet) continue;
        if (!islands.empty() && f - islands.back().end < pauseFrames) {
            islands.back().end = f + 1;
        } else {
            islands.push_back({f, f + 1});
        }
    }
    if (islands.empty()) return {};

    // Islands longer than `longest` are cut at their quietest frame in the second half of the
    // allowed length, so no utterance outgrows what the decoder handles well.
    const auto longest = std::max<std::size_t>(static_cast<std::size_t>(limits.longest * 100.0), 2);
    std::vector<Island> pieces;
    for (Island is : islands) {
        while (is.end - is.begin > longest) {
            std::size_t cut = is.begin + longest / 2;
            for (std::size_t f = cut; f < is.begin + longest; ++f) {
                if (level[f] < level[cut]) cut = f;
            }
            pieces.push_back({is.begin, cut});
            is.begin = cut;
        }
        pieces.push_back(is);
    }

    // Group the pieces: an utterance ends at a pause once it is long enough, or before it would
    // grow past `longest`. Short utterances decode worse (the cepstral mean is taken per utterance).
    const auto shortest = static_cast<std::size_t>(limits.shortest * 100.0);
    const auto bridge = static_cast<std::size_t>(std::max(limits.bridge, 0.0) * 100.0);
    std::vector<Island> groups;
    for (const Island& p : pieces) {
        if (!groups.empty()) {
            Island& g = groups.back();
            const bool forcedCut = p.begin == g.end;  // not a pause: the pieces stay apart
            if (!forcedCut && g.end - g.begin < shortest && p.end - g.begin <= longest && p.begin - g.end <= bridge) {
                g.end = p.end;
                continue;
            }
        }
        groups.push_back(p);
    }

    // Margins: up to 0.3 s of the surrounding quiet on each side, never past the middle of a pause,
    // so the decoder sees the silence it expects around speech.
    constexpr std::size_t kMargin = 30;
    std::vector<Utterance> out;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        std::size_t b = groups[i].begin, e = groups[i].end;
        const std::size_t prevEnd = i == 0 ? 0 : groups[i - 1].end;
        const std::size_t nextBegin = i + 1 == groups.size() ? frames : groups[i + 1].begin;
        b = b == prevEnd ? b : std::max(b - std::min(b, kMargin), prevEnd + (b - prevEnd) / 2);
        e = e == nextBegin ? e : std::min(e + kMargin, e + (nextBegin - e) / 2);
        out.push_back({b * kFrame, std::min(n, e * kFrame)});
    }
    return out;
}

}  // namespace tavo::speech
