/*
 * Cuts a song into ranges where its sound changes. structure() lays out blocks, blockFeatures()
 * gives each a standardised vector, novelty() scores how much the vectors before a block differ
 * from those after it, and pickBoundaries() keeps the best scores among the bar starts. The last
 * two steps run twice, with a wide kernel for sections and a narrow one for segments. Section cuts
 * are handed to the second pass and merged into its result, so each of them is a segment cut too.
 * Cuts remain block indices until ranges() receives them as times.
 */
#include "platform/music/music_structure.h"

#include <algorithm>
#include <cmath>

namespace tavo::MusicAnalyzer::detail {
namespace {

// Feature vectors per block (a beat, or a fixed stretch without beats): chroma, a cepstrum of
// the band levels, and the level itself, each dimension standardised over the song.
std::vector<std::vector<double>> blockFeatures(const Spectrum& s, const std::vector<double>& edges) {
    const int bands = s.bands.count;
    constexpr int kCeps = 12;
    std::vector<std::vector<double>> feats;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        // Needs a spectrum of at least one frame. The clamps then give every block one frame or
        // more, even where two edges round to the same frame, so the divisions by b - a hold.
        int a = std::clamp(static_cast<int>(std::lround(edges[i] * kFps)), 0, s.frames - 1);
        int b = std::clamp(static_cast<int>(std::lround(edges[i + 1] * kFps)), a + 1, s.frames);
        std::vector<double> bandMean(static_cast<std::size_t>(bands), 0.0), chroma(12, 0.0);
        for (int f = a; f < b; ++f) {
            for (int k = 0; k < bands; ++k) bandMean[k] += s.at(f, k);
            for (int p = 0; p < 12; ++p) chroma[p] += s.chroma[static_cast<std::size_t>(f) * 12 + p];
        }
        std::vector<double> logBand(static_cast<std::size_t>(bands));
        double level = 0;
        for (int k = 0; k < bands; ++k) {
            // The small constant keeps the log finite: a silent band reads -10.
            logBand[k] = std::log10(bandMean[k] / (b - a) + 1e-10);
            level += bandMean[k] / (b - a);
        }
        std::vector<double> v;
        for (int p = 0; p < 12; ++p) v.push_back(chroma[p] / (b - a));
        // Starts at 1 because coefficient 0 is just the mean of the logs. A louder passage of the
        // same timbre adds a constant to every log, which the cosines of the higher coefficients
        // cancel, so loudness enters only through the separate level below.
        for (int c = 1; c <= kCeps; ++c) {
            double sum = 0;
            for (int k = 0; k < bands; ++k) sum += logBand[k] * std::cos(kPi * c * (k + 0.5) / bands);
            v.push_back(sum / bands);
        }
        v.push_back(std::log10(level + 1e-10));
        feats.push_back(std::move(v));
    }
    if (feats.empty()) return feats;
    const std::size_t dims = feats[0].size();
    for (std::size_t d = 0; d < dims; ++d) {
        double mean = 0, var = 0;
        for (auto& f : feats) mean += f[d];
        mean /= static_cast<double>(feats.size());
        for (auto& f : feats) var += (f[d] - mean) * (f[d] - mean);
        double sd = std::sqrt(var / static_cast<double>(feats.size()));
        // A dimension that hardly varies over the song becomes 0 instead of being blown up by a
        // tiny divisor.
        for (auto& f : feats) f[d] = sd > 1e-9 ? (f[d] - mean) / sd : 0;
    }
    return feats;
}

// Novelty of every block: a Gaussian-tapered checkerboard kernel of half-width `half` blocks slid
// along the diagonal of the self-similarity matrix.
std::vector<double> novelty(const std::vector<std::vector<double>>& feats, int half) {
    const int n = static_cast<int>(feats.size());
    std::vector<double> norm(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (double x : feats[i]) s += x * x;
        norm[i] = std::sqrt(s);
    }
    auto sim = [&](int i, int j) {
        // A block that is average in every dimension has no direction to compare, so it counts as
        // unrelated to all others.
        if (norm[i] < 1e-9 || norm[j] < 1e-9) return 0.0;
        double dot = 0;
        for (std::size_t d = 0; d < feats[i].size(); ++d) dot += feats[i][d] * feats[j][d];
        return dot / (norm[i] * norm[j]);
    };
    std::vector<double> out(static_cast<std::size_t>(n), 0.0);
    const double sigma = 0.5 * half;
    for (int c = 0; c < n; ++c) {
        double sum = 0, weight = 0;
        for (int u = -half; u < half; ++u)
            for (int v = -half; v < half; ++v) {
                int i = c + u, j = c + v;
                // Cells beyond the song are skipped and add no weight, so blocks near the ends are
                // averaged over what is there.
                if (i < 0 || j < 0 || i >= n || j >= n) continue;
                // The half step puts the centre of the kernel between blocks c - 1 and c, so a
                // high score means a change at the start of block c.
                double du = u + 0.5, dv = v + 0.5;
                double w = std::exp(-(du * du + dv * dv) / (2 * sigma * sigma));
                // Likeness within one side counts for a boundary, likeness across it against.
                // Uniform sound cancels to 0, while two opposite sounds meeting at c give 1.
                double sign = (u < 0) == (v < 0) ? 1 : -1;
                sum += sign * w * sim(i, j);
                weight += w;
            }
        out[c] = weight > 0 ? std::max(0.0, sum / weight) : 0;
    }
    return out;
}

// Boundaries (block indices) at the given candidate blocks: strongest first, each at least
// `minGap` candidates from the others and from both ends, and above a share of the strongest.
std::vector<int> pickBoundaries(const std::vector<double>& nov, const std::vector<int>& candidates, int minGap,
                                double share, const std::vector<int>& fixed) {
    // The kernel hangs over the ends of the song, where novelty means nothing; a first or last
    // part may still be shorter than the others.
    const int margin = std::max(1, minGap / 2);
    // Positions count candidates, not blocks. With minGap 4 and 20 candidates, 2 to 18 are
    // considered. A margin of at least 1 leaves out the first candidate and keeps `last` inside
    // the list.
    const int first = margin, last = static_cast<int>(candidates.size()) - margin;
    std::vector<int> order;
    std::vector<double> values;
    for (int pos = first; pos <= last; ++pos) {
        order.push_back(pos);
        values.push_back(nov[candidates[pos]]);
    }
    if (order.empty()) return {};
    const double top = *std::max_element(values.begin(), values.end());
    // The median joins in so that a song with evenly high novelty is not cut everywhere: for 0.1,
    // 0.2, 0.5 and 1 with a share of 0.3 the floor is 0.5, not 0.3.
    const double floor = std::max(share * top, median(values));
    // A stable sort lets the earlier of two equal candidates win.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return nov[candidates[a]] > nov[candidates[b]]; });
    std::vector<int> chosen;  // candidate positions, the fixed ones first
    // Fixed cuts take part in the spacing test but are not returned, so the caller has to merge
    // them in.
    for (std::size_t pos = 0; pos < candidates.size(); ++pos)
        if (std::find(fixed.begin(), fixed.end(), candidates[pos]) != fixed.end())
            chosen.push_back(static_cast<int>(pos));
    const std::size_t fixedCount = chosen.size();
    for (int pos : order) {
        // Novelty only falls from here on, so the first miss ends the search. The test on `top`
        // covers a song without any novelty, where a floor of 0 would let every candidate through.
        if (!(nov[candidates[pos]] >= floor) || top <= 0) break;
        bool clear = true;
        for (int q : chosen) clear = clear && std::abs(q - pos) >= minGap;
        if (clear) chosen.push_back(pos);
    }
    std::vector<int> out;
    for (std::size_t i = fixedCount; i < chosen.size(); ++i) out.push_back(candidates[chosen[i]]);
    std::sort(out.begin(), out.end());
    return out;
}

// Expects ascending cuts and returns adjoining ranges that cover the whole duration, none of them
// empty. Cuts 0, 10, 10 and 25 in a song of 20 s give 0 to 10 and 10 to 20.
std::vector<TimeRange> ranges(const std::vector<double>& cuts, double duration) {
    std::vector<TimeRange> out;
    double start = 0;
    for (double c : cuts)
        if (c > start && c < duration) {
            out.push_back({start, c});
            start = c;
        }
    if (duration > start) out.push_back({start, duration});
    return out;
}

}  // namespace

Structure structure(const Spectrum& s, const Grid& grid, const std::vector<int>& bars, double duration) {
    // Blocks are beats when there is a grid, else half seconds in groups of four.
    std::vector<double> edges;
    std::vector<int> barBlocks;
    if (grid.beats.size() >= 16) {
        edges = grid.beats;
        // The last beat needs an end as well, so that there is one block per beat and the entries
        // of `bars`, used as block indices, line up with `edges`.
        edges.push_back(std::min(duration, grid.beats.back() + grid.period));
        barBlocks = bars;
    } else {
        for (double t = 0; t < duration; t += 0.5) edges.push_back(t);
        edges.push_back(duration);
        // The last edge only closes a block and is no candidate. A song of 10 s has 20 blocks and
        // the candidates 0, 4, 8, 12 and 16.
        for (int i = 0; i + 1 < static_cast<int>(edges.size()); i += 4) barBlocks.push_back(i);
    }
    Structure st;
    auto feats = blockFeatures(s, edges);
    const int blocks = static_cast<int>(feats.size());
    // Too short to compare parts, so the whole song becomes one section and one segment.
    if (blocks < 8) {
        st.sections = st.segments = ranges({}, duration);
        return st;
    }

    // Compares 16 blocks on either side and keeps sections at least 4 candidates apart; the
    // segment pass below halves both numbers.
    auto wide = novelty(feats, 16);
    auto sectionCuts = pickBoundaries(wide, barBlocks, 4, 0.3, {});
    auto narrow = novelty(feats, 8);
    auto segmentCuts = pickBoundaries(narrow, barBlocks, 2, 0.3, sectionCuts);
    segmentCuts.insert(segmentCuts.end(), sectionCuts.begin(), sectionCuts.end());
    // ranges() skips a cut that lies before the previous one, so the merged list has to be in
    // order.
    std::sort(segmentCuts.begin(), segmentCuts.end());

    auto times = [&](const std::vector<int>& cuts) {
        std::vector<double> t;
        for (int c : cuts) t.push_back(edges[c]);
        return t;
    };
    st.sections = ranges(times(sectionCuts), duration);
    st.segments = ranges(times(segmentCuts), duration);
    return st;
}

}  // namespace tavo::MusicAnalyzer::detail
