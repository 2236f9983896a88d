#include "engine/take/screen_activity.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/take/picture_grid.h"

namespace tavo::TakeAnalyzer {

namespace {

// Cells are judged against their own recent behaviour over a window of blocks of samples.
constexpr std::int64_t kBlock = 5;
constexpr std::int64_t kWindowBefore = 20, kWindowAfter = 25;
constexpr float kBusyQuartile = 0.2f;  // a cell that changes this much a quarter of the time is busy
constexpr float kSpikeFloor = 8.0f;    // least change of a busy cell that counts as a spike
constexpr float kSpikeFactor = 3.0f;   // ... and how far above the cell's median it must be
constexpr float kQuietFloor = 3.0f;    // change of a still cell below which it scores nothing
constexpr double kScoreSpan = 12.0;    // change above the floor that scores 1

enum Class : std::uint8_t { neither = 0, quiet = 1, busy = 2 };

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// A spike of cell c at sample k counts only when it is short (at most three samples flagged in a
// row) and the take goes on long enough after it to tell.
bool settles(const std::vector<std::uint8_t>& flags, std::int64_t n, int cells, std::int64_t k, int c) {
    auto flagged = [&](std::int64_t s) { return flags[static_cast<std::size_t>(s * cells + c)] != 0; };
    std::int64_t a = k;
    while (a > 0 && flagged(a)) --a;
    std::int64_t z = k + 1;
    while (z < n && flagged(z)) ++z;
    return z - a <= 4 && z + 5 <= n;
}

// The low and high coordinate between which the central 90 % of the weight lies.
std::pair<int, int> spread(const std::vector<int>& active, const std::vector<double>& scores,
                           const std::function<int(int)>& coordinate) {
    std::vector<std::pair<int, double>> pairs;
    pairs.reserve(active.size());
    for (int i : active) pairs.emplace_back(coordinate(i), scores[static_cast<std::size_t>(i)]);
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    double total = 0;
    for (const auto& p : pairs) total += p.second;
    std::optional<int> low, high;
    double running = 0;
    for (const auto& p : pairs) {
        running += p.second;
        if (!low && running >= 0.05 * total) low = p.first;
        if (running >= 0.95 * total) {
            high = p.first;
            break;
        }
    }
    return {low.value_or(pairs.front().first), high.value_or(pairs.back().first)};
}

}  // namespace

std::optional<Rect> Grid::region(const std::vector<double>& scores) const {
    const int cs = cols(), rs = rows();
    std::vector<int> active;
    double total = 0;
    for (int i = 0; i < cells() && i < static_cast<int>(scores.size()); ++i)
        if (scores[static_cast<std::size_t>(i)] >= 0.25) {
            active.push_back(i);
            total += scores[static_cast<std::size_t>(i)];
        }
    if (active.empty() || total < 1.0) return std::nullopt;
    const auto [x0, x1] = spread(active, scores, [cs](int i) { return i % cs; });
    const auto [y0, y1] = spread(active, scores, [cs](int i) { return i / cs; });
    return Rect{static_cast<double>(x0) / cs, static_cast<double>(y0) / rs, static_cast<double>(x1 + 1 - x0) / cs,
                static_cast<double>(y1 + 1 - y0) / rs};
}

Grid::Activity Grid::screen(const CellSeries<float>& change, const CellSeries<std::uint8_t>& person) const {
    const std::int64_t n = change.size();
    const int cs = cells();
    Activity out;
    out.screen.assign(static_cast<std::size_t>(n), 0.0);
    out.focus.assign(static_cast<std::size_t>(n), std::nullopt);
    if (cs == 0 || n == 0) return out;
    const auto at = [cs](std::int64_t k, int c) { return static_cast<std::size_t>(k * cs + c); };

    // Baselines per block of samples: the lower quartile and the median of each cell's change
    // over the window around the block.
    const std::int64_t blocks = (n + kBlock - 1) / kBlock;
    std::vector<float> quartile(static_cast<std::size_t>(blocks * cs), 0.0f), median(quartile.size(), 0.0f);
    std::vector<const float*> window;
    std::vector<float> values;
    for (std::int64_t b = 0; b < blocks; ++b) {
        const std::int64_t s = b * kBlock;
        window.clear();
        for (std::int64_t j = std::max<std::int64_t>(s - kWindowBefore, 0); j < std::min(s + kWindowAfter, n); ++j)
            if (const float* v = change.at(j)) window.push_back(v);
        if (window.empty()) continue;
        const std::size_t m = window.size();
        values.resize(m);
        for (int c = 0; c < cs; ++c) {
            for (std::size_t i = 0; i < m; ++i) values[i] = window[i][c];
            const auto mid = values.begin() + static_cast<std::ptrdiff_t>((m - 1) / 2);
            std::nth_element(values.begin(), mid, values.end());
            median[at(b, c)] = *mid;
            const auto low = values.begin() + static_cast<std::ptrdiff_t>((m - 1) / 4);
            std::nth_element(values.begin(), low, mid + 1);
            quartile[at(b, c)] = *low;
        }
    }

    std::vector<std::int64_t> maskSamples;
    for (std::int64_t k = 0; k < person.size(); ++k)
        if (person.has(k)) maskSamples.push_back(k);

    // Which cells of each sample are quiet, busy or the person's, and which busy cells spike.
    std::vector<std::uint8_t> kind(static_cast<std::size_t>(n * cs), neither), flags(kind.size(), 0);
    CellMask near(static_cast<std::size_t>(cs)), personArea, busyCells(static_cast<std::size_t>(cs)), busyArea;
    for (std::int64_t k = 0; k < n; ++k) {
        const float* d = change.at(k);
        if (!d) continue;
        std::fill(near.begin(), near.end(), 0);
        const auto after = std::lower_bound(maskSamples.begin(), maskSamples.end(), k);
        if (after != maskSamples.end()) {
            const std::uint8_t* p = person.at(*after);
            for (int c = 0; c < cs; ++c) near[static_cast<std::size_t>(c)] |= p[c];
        }
        if (after != maskSamples.begin()) {
            const std::uint8_t* p = person.at(*std::prev(after));
            for (int c = 0; c < cs; ++c) near[static_cast<std::size_t>(c)] |= p[c];
        }
        dilate(near, personArea);
        const std::int64_t b = k / kBlock;
        for (int c = 0; c < cs; ++c) busyCells[static_cast<std::size_t>(c)] = quartile[at(b, c)] >= kBusyQuartile;
        dilate(busyCells, busyArea);
        for (int c = 0; c < cs; ++c) {
            const auto ci = static_cast<std::size_t>(c);
            if (personArea[ci]) continue;
            if (!busyArea[ci]) {
                kind[at(k, c)] = quiet;
                continue;
            }
            kind[at(k, c)] = busy;
            flags[at(k, c)] = d[c] >= std::max(kSpikeFloor, kSpikeFactor * median[at(b, c)]);
        }
    }

    std::vector<double> score(static_cast<std::size_t>(cs));
    std::vector<int> spikes;
    for (std::int64_t k = 0; k < n; ++k) {
        const float* d = change.at(k);
        if (!d) continue;
        const std::int64_t b = k / kBlock;
        std::fill(score.begin(), score.end(), 0.0);
        spikes.clear();
        std::int64_t busyCount = 0;
        for (int c = 0; c < cs; ++c) {
            if (kind[at(k, c)] == quiet) {
                score[static_cast<std::size_t>(c)] = clamp01(static_cast<double>(d[c] - kQuietFloor) / kScoreSpan);
            } else if (kind[at(k, c)] == busy) {
                ++busyCount;
                if (flags[at(k, c)]) spikes.push_back(c);
            }
        }
        // A busy area where many cells jump at once is its usual churn, not an event.
        if (!spikes.empty() && static_cast<std::int64_t>(spikes.size()) <= busyCount / 4)
            for (int c : spikes)
                if (settles(flags, n, cs, k, c))
                    score[static_cast<std::size_t>(c)] =
                        clamp01(static_cast<double>(d[c] - kSpikeFactor * median[at(b, c)]) / kScoreSpan);
        double sum = 0;
        for (double s : score) sum += s;
        out.screen[static_cast<std::size_t>(k)] = sum / cs;
        out.focus[static_cast<std::size_t>(k)] = region(score);
    }
    return out;
}

namespace Picture {

namespace {

double meanOf(const std::vector<double>& v, std::int64_t from, std::int64_t to) {
    const auto n = static_cast<std::int64_t>(v.size());
    from = std::max<std::int64_t>(from, 0), to = std::min(to, n);
    if (to <= from) return 0;
    double sum = 0;
    for (std::int64_t i = from; i < to; ++i) sum += v[static_cast<std::size_t>(i)];
    return sum / static_cast<double>(to - from);
}

std::optional<Rect> unionOf(const std::vector<std::optional<Rect>>& focus, std::int64_t from, std::int64_t to) {
    std::optional<Rect> out;
    double x1 = 0, y1 = 0;
    for (std::int64_t i = std::max<std::int64_t>(from, 0); i < std::min<std::int64_t>(to, std::ssize(focus)); ++i) {
        const auto& r = focus[static_cast<std::size_t>(i)];
        if (!r) continue;
        if (!out) {
            out = *r;
            x1 = r->x + r->w, y1 = r->y + r->h;
            continue;
        }
        out->x = std::min(out->x, r->x), out->y = std::min(out->y, r->y);
        x1 = std::max(x1, r->x + r->w), y1 = std::max(y1, r->y + r->h);
    }
    if (out) out->w = x1 - out->x, out->h = y1 - out->y;
    return out;
}

// Runs of samples that pass `ok`, bridging up to `bridge` failing samples in a row; [start, end).
std::vector<std::pair<std::int64_t, std::int64_t>> runs(std::int64_t n, std::int64_t bridge,
                                                        const std::function<bool(std::int64_t)>& ok) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    std::int64_t i = 0;
    while (i < n) {
        if (!ok(i)) {
            ++i;
            continue;
        }
        std::int64_t end = i + 1;
        for (std::int64_t t = i + 1; t < n && t <= end + bridge; ++t)
            if (ok(t)) end = t + 1;
        out.emplace_back(i, end);
        i = end;
    }
    return out;
}

}  // namespace

std::vector<TakeEvent> screenEvents(const std::vector<double>& screen, const std::vector<std::optional<Rect>>& focus,
                                    const std::vector<std::uint8_t>& moved) {
    const auto n = static_cast<std::int64_t>(std::min({screen.size(), focus.size(), moved.size()}));
    const auto v = [&](std::int64_t j) { return screen[static_cast<std::size_t>(j)]; };
    const auto slid = [&](std::int64_t j) { return moved[static_cast<std::size_t>(j)] != 0; };
    const auto box = [&](std::int64_t j) { return focus[static_cast<std::size_t>(j)]; };
    std::vector<TakeEvent> out;

    // Reveals: a peak well above the few samples before it, where content changed in place. The
    // event is the sample before the change; of two peaks within half a second the stronger stays.
    // Kept as the sample of the last reveal, so that half a second is counted in samples and not
    // subject to rounding of the times.
    std::optional<std::size_t> lastReveal;
    std::int64_t lastSample = 0;
    for (std::int64_t j = 1; j < n; ++j) {
        if (!(v(j) >= 0.03 && !slid(j) && v(j - 1) <= v(j) && (j == n - 1 || v(j + 1) < v(j)) &&
              3 * meanOf(screen, j - 6, j - 1) + 0.02 <= v(j)))
            continue;
        TakeEvent e{TakeEvent::Kind::reveal, static_cast<double>(j - 1) / hz, std::nullopt,
                    std::min(std::sqrt(v(j)), 1.0), box(j)};
        if (lastReveal && j - lastSample < 5) {
            if (e.strength > out[*lastReveal].strength) out[*lastReveal] = e, lastSample = j;
            continue;
        }
        out.push_back(e);
        lastReveal = out.size() - 1, lastSample = j;
    }

    // Scrolls: at least three samples of content sliding, one missing sample bridged.
    for (const auto& [s, e] : runs(n, 1, [&](std::int64_t i) { return slid(i) && v(i) >= 0.05; })) {
        if (e - s < 3) continue;
        out.push_back({TakeEvent::Kind::scroll, static_cast<double>(s - 1) / hz, static_cast<double>(e - 1) / hz,
                       std::min(2 * meanOf(screen, s, e), 1.0), unionOf(focus, s, e)});
    }

    // Typings: a second or more of small changes in a small place, gaps of up to three samples
    // bridged, dense enough.
    const auto qualifies = [&](std::int64_t t) {
        const auto& r = box(t);
        return r && !slid(t) && v(t) >= 0.0015 && v(t) < 0.06 && r->w * r->h <= 0.2;
    };
    for (const auto& [s, e] : runs(n, 3, qualifies)) {
        if (e - s < 10) continue;
        std::int64_t hits = 0;
        for (std::int64_t t = s; t < e; ++t) hits += qualifies(t);
        const double density = static_cast<double>(hits) / static_cast<double>(e - s);
        if (density < 0.4) continue;
        out.push_back({TakeEvent::Kind::typing, static_cast<double>(s - 1) / hz, static_cast<double>(e - 1) / hz,
                       density, unionOf(focus, s, e)});
    }
    return out;
}

}  // namespace Picture

}  // namespace tavo::TakeAnalyzer
