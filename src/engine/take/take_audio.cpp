/*
 * Turns a movie's sound into mono samples and measures those in short frames. The other
 * measurements rest on the frame levels in decibels: the loudness series and the word trimming
 * compute them from the samples, while the onset search is handed a list and must get the step it
 * was made with. Thresholds come from percentiles of the take's own levels, so a quiet recording
 * is judged like a loud one. The samples can also be written out as a CAF file, whose header is
 * built here byte by byte.
 */
#include "engine/take/take_audio.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/media/media.h"

namespace tavo::TakeAnalyzer {
namespace {

static_assert(std::endian::native == std::endian::little, "the CAF data is written as stored in memory");

// Frame length in samples for a step in seconds. The tiny margin keeps steps such as 0.01 s,
// whose double is a hair below 1/100, from losing a sample to the truncation.
std::size_t frameLength(double step) { return static_cast<std::size_t>(step * Audio::sampleRate + 1e-9); }

// Most significant byte first, as CAF headers require: the value 32 in 8 bytes gives seven zero
// bytes, then 0x20.
void putBE(std::vector<unsigned char>& out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// The array holds four letters and the terminating zero, which is not copied; a tag of another
// length does not compile.
void putTag(std::vector<unsigned char>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

// Core Audio Format header for little-endian 32-bit float mono PCM, up to the data chunk's
// sample bytes.
std::vector<unsigned char> cafHeader(std::size_t frames) {
    std::vector<unsigned char> h;
    putTag(h, "caff");
    putBE(h, 1, 2);  // version
    putBE(h, 0, 2);  // flags
    putTag(h, "desc");
    putBE(h, 32, 8);
    putBE(h, std::bit_cast<std::uint64_t>(double(Audio::sampleRate)), 8);
    putTag(h, "lpcm");
    putBE(h, 1 | 2, 4);  // float, little-endian
    putBE(h, 4, 4);      // bytes per packet
    putBE(h, 1, 4);      // frames per packet
    putBE(h, 1, 4);      // channels
    putBE(h, 32, 4);     // bits per channel
    putTag(h, "data");
    // The chunk size counts the 4-byte edit count as well as the samples: 16000 frames give 64004.
    putBE(h, 4 + std::uint64_t(frames) * 4, 8);
    putBE(h, 0, 4);  // edit count
    return h;
}

}  // namespace

float percentile(std::vector<float> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double at = p * double(values.size() - 1);
    std::size_t i = at > 0 ? static_cast<std::size_t>(at) : 0;
    return values[std::min(i, values.size() - 1)];
}

std::optional<Audio> Audio::read(const std::string& path) {
    const media::MovieInfo info = media::probe(path);
    if (info.audio.empty()) return std::nullopt;
    Audio audio;
    audio.samples = media::readAudio(path, media::AudioFormat{sampleRate, 1});
    // Keeps the rule that an Audio made here has at least one sample.
    if (audio.samples.empty()) return std::nullopt;
    return audio;
}

std::unique_ptr<TemporaryFile> Audio::writeTemporary() const {
    if (samples.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw TemporaryFileError("the take's sound is too long for a temporary audio file");
    }
    auto file = std::make_unique<TemporaryFile>("tavocut-", ".caf");
    const std::vector<unsigned char> header = cafHeader(samples.size());
    file->append(header.data(), header.size());
    file->append(samples.data(), samples.size() * sizeof(float));
    file->close();
    return file;
}

std::vector<float> Audio::levels(double step) const {
    const std::size_t w = frameLength(step);
    std::vector<float> out;
    // A step shorter than one sample would leave the loop below stuck at s = 0.
    if (w == 0) return out;
    const std::size_t n = samples.size();
    out.reserve((n + w - 1) / w);
    for (std::size_t s = 0; s < n; s += w) {
        const std::size_t e = std::min(n, s + w);
        double sum = 0;
        for (std::size_t i = s; i < e; ++i) sum += double(samples[i]) * samples[i];
        const float r = static_cast<float>(std::sqrt(sum / double(e - s)));
        // The floor keeps log10 away from zero and sets the lowest level, 20 × log10(1e-6) = −120.
        out.push_back(20.0f * std::log10(std::max(r, 1e-6f)));
    }
    return out;
}

std::vector<double> Audio::loudness(double perSecond, std::int64_t count) const {
    std::vector<double> out;
    if (count <= 0) return out;
    const std::vector<float> L = levels(1.0 / perSecond);
    const float P = percentile(L, 0.95);
    out.assign(static_cast<std::size_t>(count), 0.0);
    for (std::size_t i = 0; i < out.size() && i < L.size(); ++i) {
        // With P = −20 dB, a frame at −30 dB gives 30, and so 0.75.
        const float shifted = L[i] - P + 40.0f;
        const double v = double(shifted) / 40.0;
        out[i] = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
    }
    return out;
}

std::vector<Word> Audio::tighten(std::vector<Word> words) const {
    const std::vector<float> L = levels(0.01);
    const std::size_t N = L.size();
    if (N < 3) return words;
    std::vector<float> S(N);
    for (std::size_t i = 0; i < N; ++i) {
        float a = L[i == 0 ? 0 : i - 1], b = L[i], c = L[std::min(i + 1, N - 1)];
        // Smoothing keeps a single loud 10 ms frame from cutting a quiet stretch in two.
        S[i] = std::max(std::min(a, b), std::min(std::max(a, b), c));  // median of three
    }
    const float p10 = percentile(S, 0.1), p95 = percentile(S, 0.95);
    // With p10 = −60 and p95 = −20 the threshold is −46 dB.
    const float T = p10 + (p95 - p10) * 0.35f;
    constexpr long kShortest = 15;  // frames: 150 ms

    // One pass trims one side of a word at most; the second can trim the other, and works from the
    // bounds the first has moved.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t k = 0; k < words.size(); ++k) {
            const double t0 = words[k].start, t1 = words[k].end;
            const double fa = std::round(t0 / 0.01), fb = std::round(t1 / 0.01);
            if (!std::isfinite(fa) || !std::isfinite(fb)) continue;
            const long a = static_cast<long>(std::clamp(fa, 0.0, double(N)));
            const long b = static_cast<long>(std::clamp(fb, 0.0, double(N)));
            if (b - a < kShortest) continue;
            long r0 = 0, r1 = 0, runStart = -1;
            // The extra turn at j == b reads no level; it closes a quiet run that lasts to the
            // word's end.
            for (long j = a; j <= b; ++j) {
                const bool quiet = j < b && S[std::size_t(j)] < T;  // NaN is never quiet
                if (quiet) {
                    if (runStart < 0) runStart = j;
                } else if (runStart >= 0) {
                    if (j - runStart > r1 - r0) r0 = runStart, r1 = j;
                    runStart = -1;
                }
            }
            if (r1 - r0 < kShortest) continue;
            const double g0 = double(r0) * 0.01, g1 = double(r1) * 0.01;
            // A word from 1.00 to 2.00 that is quiet from 1.40 to 1.70 ends at 1.45. The sound
            // after the gap goes to the next word, which then starts at 1.67.
            if (g0 - t0 >= 0.06) {
                words[k].end = g0 + 0.05;
                if (t1 - g1 >= 0.03 && k + 1 < words.size() && words[k + 1].start >= t1 - 0.001) {
                    words[k + 1].start = g1 - 0.03;
                }
            } else {
                // The quiet begins within 60 ms of the word's start, so the voice comes after it:
                // quiet from 1.02 to 1.30 moves the start to 1.27.
                words[k].start = g1 - 0.03;
            }
        }
    }
    return words;
}

double Audio::onset(double start, double end, const std::vector<float>& levels, double step) {
    const double fa = std::trunc(start / step), fb = std::trunc(end / step);
    if (!std::isfinite(fa) || !std::isfinite(fb)) return start;
    const double n = double(levels.size());
    // Starting at frame 3 or later keeps the three look-back reads inside the list.
    const long a = std::max(static_cast<long>(std::clamp(fa, 0.0, n)), 3L);
    const long b = static_cast<long>(std::clamp(fb, 0.0, n));
    if (a >= b) return start;
    long best = a;
    float bestRise = -std::numeric_limits<float>::infinity();
    for (long i = a; i < b; ++i) {
        const std::size_t u = std::size_t(i);
        const float rise = levels[u] - std::min({levels[u - 1], levels[u - 2], levels[u - 3]});
        // The strict comparison keeps the earliest of equal rises.
        if (rise > bestRise) bestRise = rise, best = i;
    }
    return step * double(best);
}

}  // namespace tavo::TakeAnalyzer
