// The spectrum of a whole mono signal, framed as the analyser frames a song: frame f centred on
// sample f × hop, zeros outside the signal, one frame more than whole hops.
#pragma once

#include "platform/music/music_spectrum.h"

#include <vector>

namespace tavo::test {

inline MusicAnalyzer::detail::Spectrum spectrumOf(const std::vector<float>& mono, int rate) {
    MusicAnalyzer::detail::SpectrumFrames spectrum(rate);
    const long long total = static_cast<long long>(mono.size());
    std::vector<float> window(static_cast<std::size_t>(spectrum.size()));
    const long long frames = total / spectrum.hop() + 1;
    for (long long f = 0; f < frames; ++f) {
        const long long from = f * spectrum.hop() - spectrum.size() / 2;
        for (int i = 0; i < spectrum.size(); ++i) {
            const long long j = from + i;
            window[static_cast<std::size_t>(i)] = j >= 0 && j < total ? mono[static_cast<std::size_t>(j)] : 0.f;
        }
        spectrum.add(window.data());
    }
    return spectrum.take();
}

// The channels of interleaved samples averaged into one, as the analyser mixes them.
inline std::vector<float> monoOf(const std::vector<float>& interleaved, int channels) {
    std::vector<float> mono(interleaved.size() / static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < mono.size(); ++i) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) sum += interleaved[i * static_cast<std::size_t>(channels) + c];
        mono[i] = sum / static_cast<float>(channels);
    }
    return mono;
}

}  // namespace tavo::test
