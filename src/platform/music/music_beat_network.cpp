// The weights come from bench/music/train-beats, which trains the same network on music rendered
// from MIDI (mma's groove library in five soundfonts, and packaged songs that the bench's
// held-out music does not include) and writes music_beat_network_weights.inc. The layers here
// and the script's must stay the same: the script's comments name each step below.
#include "platform/music/music_beat_network.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <thread>

namespace tavo::MusicAnalyzer::detail {
namespace {

#include "platform/music/music_beat_network_weights.inc"

constexpr int kKernel = 3;

// Weights written for another shape of network fail here rather than run off the end of the array.
static_assert(std::size(kWeights) ==
                  static_cast<std::size_t>(kNetworkInputs * kChannels * kKernel + kChannels +
                                           kLayers * (kChannels * kChannels * (kKernel + 1) + 2 * kChannels) +
                                           kChannels + 1),
              "the weights do not fit the network's layers");

// Band edges of the network's input: 40 Hz apart in the bass, where a sixth of an octave is
// narrower than a bin of the spectrum, sixth-octaves above.
std::array<double, kNetworkBands + 1> inputEdges() {
    std::array<double, kNetworkBands + 1> e{};
    e[0] = 30;
    for (int i = 1; i <= kNetworkBands; ++i) e[i] = std::max(e[i - 1] * std::pow(2.0, 1.0 / 6), e[i - 1] + 40);
    return e;
}

float elu(float x) { return x > 0 ? x : std::expm1(x); }

// Adds Σ_i w[i][o] × x[i] to row[o] for every output o, each output's products summed from 0 in
// the order of the inputs, as a plain dot product would. The outputs lie side by side in the
// innermost loop, so with their count known here the compiler runs several at once.
template <int Outputs>
void addProducts(const float* w, const float* x, int inputs, float* row) {
    float sum[Outputs] = {};
    for (int i = 0; i < inputs; ++i) {
        const float xi = x[i];
        const float* wi = w + static_cast<std::size_t>(i) * Outputs;
        for (int o = 0; o < Outputs; ++o) sum[o] += wi[o] * xi;
    }
    for (int o = 0; o < Outputs; ++o) row[o] += sum[o];
}

// One convolution over time, `same` padded: out[t][o] = bias[o] + Σ_k Σ_i w[o][i][k] × in[t + (k - half) × dilation][i],
// with w as the training script stores it (out, in, kernel).
// `outputs` is the network's width or 1 (the head).
std::vector<float> convolve(const std::vector<float>& in, int frames, int inputs, int outputs, int kernel, int dilation,
                            const float*& w) {
    // Rearranged so the innermost loop runs along the outputs of one input.
    std::vector<float> weights(static_cast<std::size_t>(kernel * outputs * inputs));
    for (int o = 0; o < outputs; ++o)
        for (int i = 0; i < inputs; ++i)
            for (int k = 0; k < kernel; ++k)
                weights[(static_cast<std::size_t>(k) * inputs + i) * outputs + o] = w[(o * inputs + i) * kernel + k];
    w += outputs * inputs * kernel;
    const float* bias = w;
    w += outputs;
    std::vector<float> out(static_cast<std::size_t>(frames) * outputs);
    const int half = kernel / 2;
    auto run = [&](int from, int to) {
        for (int t = from; t < to; ++t) {
            float* row = &out[static_cast<std::size_t>(t) * outputs];
            std::copy(bias, bias + outputs, row);
            for (int k = 0; k < kernel; ++k) {
                const int at = t + (k - half) * dilation;
                if (at < 0 || at >= frames) continue;
                const float* x = &in[static_cast<std::size_t>(at) * inputs];
                const float* wk = &weights[static_cast<std::size_t>(k) * inputs * outputs];
                if (outputs == kChannels)
                    addProducts<kChannels>(wk, x, inputs, row);
                else
                    addProducts<1>(wk, x, inputs, row);
            }
        }
    };
    // Frames are independent of each other: a long song's are shared out among the cores.
    const int parts = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, std::max(1, frames / 2000));
    auto start = [&](int part) { return static_cast<int>(static_cast<long long>(frames) * part / parts); };
    std::vector<std::thread> helpers;
    for (int part = 1; part < parts; ++part) helpers.emplace_back(run, start(part), start(part + 1));
    run(0, start(1));
    for (auto& h : helpers) h.join();
    return out;
}

}  // namespace

std::vector<float> networkInput(const Spectrum& s) {
    const auto edges = inputEdges();
    std::vector<int> inputBand(static_cast<std::size_t>(s.bands.count), -1);
    for (int b = 0; b < s.bands.count; ++b)
        for (int j = 0; j < kNetworkBands; ++j)
            if (s.bands.centreHz[b] >= edges[j] && s.bands.centreHz[b] < edges[j + 1]) inputBand[b] = j;
    // The song's loud level: what a frame's whole power reaches or passes 5 % of the time.
    std::vector<double> totals(static_cast<std::size_t>(s.frames));
    for (int f = 0; f < s.frames; ++f) {
        double sum = 0;
        for (int b = 0; b < s.bands.count; ++b) sum += s.at(f, b);
        totals[f] = 10 * std::log10(sum + 1e-12);
    }
    const double loud = percentile(totals, 0.95);
    std::vector<float> out(static_cast<std::size_t>(s.frames) * kNetworkInputs, 0.f);
    std::array<double, kNetworkBands> power{}, before{};
    for (int f = 0; f < s.frames; ++f) {
        power.fill(0);
        for (int b = 0; b < s.bands.count; ++b)
            if (inputBand[b] >= 0) power[inputBand[b]] += s.at(f, b);
        float* row = &out[static_cast<std::size_t>(f) * kNetworkInputs];
        for (int j = 0; j < kNetworkBands; ++j) {
            // In units of 20 dB, from 80 dB under the loud level (-2) to 40 dB over it.
            const double level = std::clamp((10 * std::log10(power[j] + 1e-12) - loud) / 20, -4.0, 2.0) + 2;
            row[j] = static_cast<float>(level);
            row[kNetworkBands + j] = static_cast<float>(f > 0 ? std::max(0.0, level - before[j]) : 0.0);
            before[j] = level;
        }
    }
    return out;
}

std::vector<double> beatActivation(const Spectrum& s) {
    const int frames = s.frames;
    if (frames < 1) return {};
    const float* w = kWeights;
    // Input layer.
    auto h = convolve(networkInput(s), frames, kNetworkInputs, kChannels, kKernel, 1, w);
    for (float& v : h) v = elu(v);
    // Residual blocks, dilation doubling from 1.
    for (int layer = 0, dilation = 1; layer < kLayers; ++layer, dilation *= 2) {
        auto y = convolve(h, frames, kChannels, kChannels, kKernel, dilation, w);
        for (float& v : y) v = elu(v);
        const auto r = convolve(y, frames, kChannels, kChannels, 1, 1, w);
        for (std::size_t i = 0; i < h.size(); ++i) h[i] += r[i];
    }
    // Head: the beat.
    const auto out = convolve(h, frames, kChannels, 1, 1, 1, w);
    std::vector<double> beat(static_cast<std::size_t>(frames));
    for (int t = 0; t < frames; ++t) beat[t] = 1 / (1 + std::exp(-out[static_cast<std::size_t>(t)]));
    return beat;
}

}  // namespace tavo::MusicAnalyzer::detail
