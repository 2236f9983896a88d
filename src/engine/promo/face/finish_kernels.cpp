#include "engine/promo/face/finish_kernels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>

#include "platform/image/pixel_rows.h"
#include "platform/pixels/pixels.h"

namespace tavo::Promo {

namespace {
// Process-wide, like the pool of row workers it sizes; only tests set it, to compare thread counts.
std::atomic<int> threadSetting{0};
}  // namespace

int finishThreads() {
    const int set = threadSetting.load();
    if (set > 0) return set;
    return pixels::usableCores();
}

void setFinishThreads(int threads) { threadSetting.store(std::max(threads, 0)); }

namespace {

// Worker threads kept for the life of the process, so a frame's many passes over rows do not each
// start and join threads. A pass is a task of bands; the caller works on its own task too, so a
// pass finishes even when every worker is busy (or when a band starts a pass of its own). At most
// `helpers` workers join a task, whatever number of workers exists.
class RowWorkers {
public:
    static RowWorkers& shared() {
        static RowWorkers workers;
        return workers;
    }

    void run(int rows, int bands, int helpers, const std::function<void(int, int)>& body) {
        Task task{&body, rows, bands, helpers};
        {
            std::lock_guard<std::mutex> guard(lock_);
            while (static_cast<int>(threads_.size()) < helpers) threads_.emplace_back([this] { serve(); });
            queue_.push_back(&task);
        }
        wake_.notify_all();
        std::exception_ptr failure;
        try {
            work(task);
        } catch (...) {
            failure = std::current_exception();
            task.next.store(task.n);  // the rest is not run; the others' bands are still waited for
        }
        std::unique_lock<std::mutex> guard(lock_);
        std::erase(queue_, &task);
        settled_.wait(guard, [&] { return task.users == 0; });
        if (!failure) failure = task.failure;
        guard.unlock();
        if (failure) std::rethrow_exception(failure);
    }

    ~RowWorkers() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

private:
    struct Task {
        const std::function<void(int, int)>* body;
        int rows, n, helpers;
        std::atomic<int> next{0};
        int users = 0;               // workers inside the task (under the lock)
        std::exception_ptr failure;  // the first failure of a worker's band (under the lock)
    };

    static void work(Task& t) {
        for (int b; (b = t.next.fetch_add(1)) < t.n;) (*t.body)(t.rows * b / t.n, t.rows * (b + 1) / t.n);
    }

    // The first task that still has bands to take and room for one more helper (under the lock).
    Task* takeable() {
        for (auto it = queue_.begin(); it != queue_.end();) {
            if ((*it)->next.load() >= (*it)->n) {  // nothing left to take: the caller finishes it
                it = queue_.erase(it);
                continue;
            }
            if ((*it)->users < (*it)->helpers) return *it;
            ++it;
        }
        return nullptr;
    }

    void serve() {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            Task* t = nullptr;
            wake_.wait(guard, [&] { return stop_ || (t = takeable()) != nullptr; });
            if (stop_) return;
            ++t->users;
            guard.unlock();
            std::exception_ptr failure;
            try {
                work(*t);
            } catch (...) {
                failure = std::current_exception();
                t->next.store(t->n);  // the rest of the task is not run
            }
            guard.lock();
            if (failure && !t->failure) t->failure = failure;
            --t->users;
            settled_.notify_all();
            wake_.notify_all();  // a place in a task is free again
        }
    }

    std::mutex lock_;
    std::condition_variable wake_, settled_;
    std::deque<Task*> queue_;
    std::vector<std::thread> threads_;
    bool stop_ = false;
};

// Bands of at least 16 rows, at most 64 of them.
int rowBands(int rows) { return std::clamp(rows / 16, 1, 64); }

}  // namespace

namespace {
void runBands(int rows, int bands, int threads, const std::function<void(int, int)>& body) {
    const int n = std::clamp(threads > 0 ? threads : finishThreads(), 1, bands);
    if (n == 1) {
        for (int b = 0; b < bands; ++b) body(rows * b / bands, rows * (b + 1) / bands);
        return;
    }
    RowWorkers::shared().run(rows, bands, n - 1, body);
}
}  // namespace

void parallelRows(int rows, const std::function<void(int, int)>& body, int threads) {
    if (rows <= 0) return;
    // The bands depend only on the number of rows, so a pass whose bands each start a sliding sum
    // afresh gives the same values whatever the number of threads.
    runBands(rows, rowBands(rows), threads, body);
}

namespace {

// The sliding sums of one box pass over `lanes` lines side by side: `in` holds each line padded
// by r clamped values on the left and r + 1 on the right, column by column (lanes values per
// column); `out` gets w columns. Sums in double precision, as a single line would have them.
template <int lanes>
__attribute__((always_inline)) inline void slideLanes(const float* __restrict in, float* __restrict out, int w, int r,
                                                      double inv) {
    double acc[lanes] = {};
    for (int j = 0; j <= 2 * r; ++j)
        for (int l = 0; l < lanes; ++l) acc[l] += in[j * lanes + l];
    for (int x = 0; x < w; ++x) {
        const float* add = in + (x + 2 * r + 1) * lanes;
        const float* sub = in + x * lanes;
        for (int l = 0; l < lanes; ++l) {
            out[x * lanes + l] = static_cast<float>(acc[l] * inv);
            acc[l] += add[l] - sub[l];
        }
    }
}

// `passes` box passes of radius r along rows (edges clamped), in place. Eight lines (a channel of
// a row each) are slid side by side, so the sums vectorise across them.
void boxRows(Plane& p, int r, int passes) {
    const int w = p.width, ch = p.channels;
    constexpr int lanes = 8;
    parallelPixelRows(p.height, [&](int y0, int y1) {
        const int len = w + 2 * r + 1;
        std::vector<float> pad(static_cast<std::size_t>(len) * lanes), slid(static_cast<std::size_t>(w) * lanes);
        float* P = pad.data();
        float* S = slid.data();
        const double inv = 1.0 / (2 * r + 1);
        const int lines = (y1 - y0) * ch;
        for (int l0 = 0; l0 < lines; l0 += lanes) {
            const int used = std::min(lanes, lines - l0);
            // Lanes beyond the last line repeat it; their sums are not written back.
            auto at = [&](int l) {
                const int line = l0 + std::min(l, used - 1);
                return p.px(0, y0 + line / ch) + line % ch;
            };
            for (int l = 0; l < lanes; ++l) {
                const float* row = at(l);
                for (int x = 0; x < w; ++x) P[(x + r) * lanes + l] = row[x * ch];
            }
            for (int pass = 0; pass < passes; ++pass) {
                for (int j = 0; j < r; ++j)
                    for (int l = 0; l < lanes; ++l) P[j * lanes + l] = P[r * lanes + l];
                for (int j = w + r; j < len; ++j)
                    for (int l = 0; l < lanes; ++l) P[j * lanes + l] = P[(w + r - 1) * lanes + l];
                slideLanes<lanes>(P, S, w, r, inv);
                if (pass + 1 < passes) std::copy(S, S + static_cast<std::size_t>(w) * lanes, P + r * lanes);
            }
            for (int l = 0; l < used; ++l) {
                float* row = at(l);
                for (int x = 0; x < w; ++x) row[x * ch] = S[x * lanes + l];
            }
        }
    });
}

// One box pass of radius r down the columns (edges clamped) from `in` into `out`, in bands of
// rows: each band slides a row of sums down its rows, which the compiler vectorises.
void boxColumns(const Plane& in, Plane& out, int r) {
    const int h = in.height, rowLen = in.width * in.channels;
    parallelPixelRows(h, [&](int y0, int y1) {
        const int len = rowLen, rows = h;
        std::vector<double> acc(len, 0.0);
        double* __restrict a = acc.data();
        const double inv = 1.0 / (2 * r + 1);
        for (int k = y0 - r; k <= y0 + r; ++k) {
            const float* row = in.v.data() + static_cast<std::size_t>(std::clamp(k, 0, rows - 1)) * len;
            for (int i = 0; i < len; ++i) a[i] += row[i];
        }
        for (int y = y0; y < y1; ++y) {
            float* __restrict o = out.v.data() + static_cast<std::size_t>(y) * len;
            const float* add = in.v.data() + static_cast<std::size_t>(std::min(y + r + 1, rows - 1)) * len;
            const float* sub = in.v.data() + static_cast<std::size_t>(std::max(y - r, 0)) * len;
            for (int i = 0; i < len; ++i) {
                o[i] = static_cast<float>(a[i] * inv);
                a[i] += add[i] - sub[i];
            }
        }
    });
}

}  // namespace

namespace {
// The radius of the three box passes that make a blur of that sigma.
int boxRadius(double sigma) {
    if (!(sigma > 0)) return 0;
    const double w = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    return std::max(0, static_cast<int>(std::lround((w - 1) / 2)));
}
}  // namespace

bool blurs(double sigma) { return boxRadius(sigma) > 0; }

namespace {

// The box passes of a narrow blur: each value is the plain sum of its 2r + 1 neighbours, so a
// band of rows gives the same values whichever band it is part of.
constexpr int narrowRadius = 3;  // blurBand is made for 1, 2 and 3

// One box pass of radius R along a row of w pixels of ch channels: `pad` holds the row with R
// pixels on either side (filled here with the end pixels), `out` gets the w pixels.
template <int R>
__attribute__((always_inline)) inline void boxAlong(float* __restrict pad, int w, int ch, float inv,
                                                    float* __restrict out) {
    const int len = w * ch;
    for (int j = 0; j < R * ch; ++j) {
        pad[j] = pad[R * ch + j % ch];
        pad[(R + w) * ch + j] = pad[(R + w - 1) * ch + j % ch];
    }
    for (int i = 0; i < len; ++i) {
        float sum = pad[i];
        for (int j = 1; j <= 2 * R; ++j) sum += pad[i + j * ch];
        out[i] = sum * inv;
    }
}

// One box pass of radius R down the rows: out gets rows [o0, o1) from `in`, which holds rows
// [i0, …) of a picture of h rows, each `len` values long; rows beyond the picture are its ends.
template <int R>
__attribute__((always_inline)) inline void boxDown(const float* __restrict in, int i0, int o0, int o1, int h, int len,
                                                   float inv, float* __restrict out, int outFirst) {
    for (int y = o0; y < o1; ++y) {
        float* __restrict o = out + static_cast<std::size_t>(y - outFirst) * len;
        const float* rows[2 * R + 1];
        for (int j = 0; j <= 2 * R; ++j)
            rows[j] = in + static_cast<std::size_t>(std::clamp(y - R + j, 0, h - 1) - i0) * len;
        for (int i = 0; i < len; ++i) {
            float sum = rows[0][i];
            for (int j = 1; j <= 2 * R; ++j) sum += rows[j][i];
            o[i] = sum * inv;
        }
    }
}

// The rows [y0, y1) of a narrow blur of radius R from `in` into `out`: the band blurs along the
// rows it needs (its own and 3R more on either side), then down them.
template <int R>
TAVO_PIXEL_LOOP void blurBand(const Plane& in, Plane& out, int y0, int y1) {
    const int w = in.width, h = in.height, ch = in.channels, len = w * ch;
    const float inv = 1.0f / static_cast<float>(2 * R + 1);
    thread_local std::vector<float> buf;  // kept from call to call on each thread
    const int a0 = std::max(0, y0 - 3 * R), a1 = std::min(h, y1 + 3 * R);
    const int b0 = std::max(0, y0 - 2 * R), b1 = std::min(h, y1 + 2 * R);
    const int c0 = std::max(0, y0 - R), c1 = std::min(h, y1 + R);
    const std::size_t rowLen = static_cast<std::size_t>(len), padLen = static_cast<std::size_t>(w + 2 * R) * ch;
    const std::size_t need = rowLen * ((a1 - a0) + (b1 - b0) + (c1 - c0)) + 2 * padLen;
    if (buf.size() < need) buf.resize(need);
    float* along = buf.data();
    float* down1 = along + rowLen * (a1 - a0);
    float* down2 = down1 + rowLen * (b1 - b0);
    float* padA = down2 + rowLen * (c1 - c0);
    float* padB = padA + padLen;
    for (int y = a0; y < a1; ++y) {
        const float* src = in.px(0, y);
        std::copy(src, src + len, padA + R * ch);
        boxAlong<R>(padA, w, ch, inv, padB + R * ch);
        boxAlong<R>(padB, w, ch, inv, padA + R * ch);
        boxAlong<R>(padA, w, ch, inv, along + rowLen * (y - a0));
    }
    boxDown<R>(along, a0, b0, b1, h, len, inv, down1, b0);
    boxDown<R>(down1, b0, c0, c1, h, len, inv, down2, c0);
    boxDown<R>(down2, c0, y0, y1, h, len, inv, out.px(0, 0), 0);
}

// The three box passes each way of a narrow blur from `in` into `out` (not the same plane), in
// one pass over bands of rows: each band blurs along the rows it needs (its own and 3r more on
// either side), then down them.
void blurNarrow(const Plane& in, Plane& out, int r) {
    // Bands of at least 64 rows, so the rows blurred twice at the bands' edges are few.
    const int bands = std::clamp(in.height / 64, 1, 64);
    runBands(in.height, bands, 0, [&](int y0, int y1) {
        if (r == 1)
            blurBand<1>(in, out, y0, y1);
        else if (r == 2)
            blurBand<2>(in, out, y0, y1);
        else
            blurBand<3>(in, out, y0, y1);
    });
}

}  // namespace

void blur(const Plane& in, Plane& out, double sigma) {
    const int r = boxRadius(sigma);
    if (r == 0 || r > narrowRadius || in.width == 0 || in.height == 0) {
        out = in;
        blur(out, sigma);
        return;
    }
    out.resize(in.width, in.height, in.channels);
    blurNarrow(in, out, r);
}

void blur(Plane& p, double sigma) {
    if (p.width == 0 || p.height == 0) return;
    const int r = boxRadius(sigma);
    if (r == 0) return;
    if (r <= narrowRadius) {
        thread_local Plane blurred;
        blurred.resize(p.width, p.height, p.channels);
        blurNarrow(p, blurred, r);
        std::swap(p.v, blurred.v);
        return;
    }
    boxRows(p, r, 3);
    // The column passes go back and forth between the picture and a second buffer of the calling
    // thread, kept from call to call.
    thread_local Plane other;
    other.resize(p.width, p.height, p.channels);
    for (int i = 0; i < 3; ++i) {
        boxColumns(p, other, r);
        std::swap(p.v, other.v);
    }
}

ColourTables::ColourTables() {
    auto decode = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    auto encode = [](double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; };
    for (int i = 0; i < 256; ++i) {
        linear[i] = static_cast<float>(decode(i / 255.0));
        lumaOf[0][i] = 0.2126f * linear[i];
        lumaOf[1][i] = 0.7152f * linear[i];
        lumaOf[2][i] = 0.0722f * linear[i];
    }
    // The level table is indexed by the square root of the linear value, so the dark end, where
    // the curve is steep, gets most of its entries.
    for (int i = 0; i <= 4096; ++i) {
        const double q = i / 4096.0;
        level[i] = static_cast<std::uint8_t>(std::lround(std::clamp(encode(q * q), 0.0, 1.0) * 255));
    }
    for (int i = 0; i <= levelSteps; ++i)
        levelByValue[i] = static_cast<std::uint32_t>(std::lround(encode(static_cast<double>(i) / levelSteps) * 255));
    for (int i = 0; i <= gammaSize + 1; ++i) {
        const double q = 2.0 * i / gammaSize;  // √y for g, g for l
        g[i] = static_cast<float>(std::pow(q * q, 1 / 2.2));
        l[i] = static_cast<float>(std::pow(q, 2.2));
    }
}
const ColourTables colourTables;

const float* linearTable() { return colourTables.linear; }

namespace {
// The linear table split for lookups of whole vectors of levels.
const raster::LevelTable linearLevels(colourTables.linear);
}  // namespace

void linearOfBGRA(int n, const std::uint8_t* row, float* r, float* g, float* b) {
    raster::levelsThrough(linearLevels, row, n, r, g, b);
}

TAVO_PIXEL_LOOP void lumasOfLinear(int n, const float* __restrict r, const float* __restrict g,
                                   const float* __restrict b, float* __restrict out) {
    for (int x = 0; x < n; ++x) out[x] = 0.2126f * r[x] + 0.7152f * g[x] + 0.0722f * b[x];
}

void lumasOfBGRA(int n, const std::uint8_t* row, float* out) {
    // A stretch of the row at a time, its levels in buffers that stay in the nearest cache.
    constexpr int chunk = 512;
    alignas(64) float r[chunk], g[chunk], b[chunk];
    for (int x0 = 0; x0 < n; x0 += chunk) {
        const int m = std::min(chunk, n - x0);
        linearOfBGRA(m, row + 4 * static_cast<std::size_t>(x0), r, g, b);
        lumasOfLinear(m, r, g, b, out + x0);
    }
}
const std::uint8_t* levelTable() { return colourTables.level; }
const std::uint32_t* levelsByValue() { return colourTables.levelByValue; }

namespace Kernel {

namespace {
// Value-returning min and max, which the vectoriser turns into single instructions.
inline float larger(float a, float b) { return a > b ? a : b; }
inline float smaller(float a, float b) { return a < b ? a : b; }
inline float within(float v, float lo, float hi) { return smaller(larger(v, lo), hi); }

struct Spiral {
    std::array<float, 24> dx{}, dy{};
    Spiral() {
        for (int i = 0; i < 24; ++i) {
            const double angle = 2.39996 * i;
            const double d = std::sqrt((i + 0.5) / 24);
            dx[i] = static_cast<float>(std::cos(angle) * d);
            dy[i] = static_cast<float>(std::sin(angle) * d);
        }
    }
};
const Spiral& spiral() {
    static const Spiral s;
    return s;
}
}  // namespace

namespace {
// e^−t for t ≥ 0 (relative error below 1e-6), in plain arithmetic that the vectoriser takes.
inline float expNeg(float t) {
    float v = -t * 1.44269504f;  // as a power of two
    v = larger(v, -126.0f);
    const int n = static_cast<int>(v);                          // towards zero
    const int whole = n - (v < static_cast<float>(n) ? 1 : 0);  // floor
    const float scale = std::bit_cast<float>((whole + 127) << 23);
    return exp2Near(v - static_cast<float>(whole)) * scale;
}
}  // namespace

// One tap of the edge-keeping blur over a run of pixels whose tap lies inside the picture: the
// tap's four neighbours are at the same place relative to each pixel, with the same weights.
TAVO_PIXEL_LOOP static void bilateralTaps(int n, const float* __restrict ra, const float* __restrict rb,
                                          const float* __restrict ga, const float* __restrict gb,
                                          const float* __restrict ba, const float* __restrict bb, float tx, float ty,
                                          float invRange2, const float* __restrict yc, const float* __restrict norm,
                                          float* __restrict sr, float* __restrict sg, float* __restrict sb,
                                          float* __restrict total) {
    for (int i = 0; i < n; ++i) {
        const float tr = ra[i] + (ra[i + 1] - ra[i]) * tx, br = rb[i] + (rb[i + 1] - rb[i]) * tx;
        const float tg = ga[i] + (ga[i + 1] - ga[i]) * tx, bgr = gb[i] + (gb[i + 1] - gb[i]) * tx;
        const float tb = ba[i] + (ba[i + 1] - ba[i]) * tx, bbl = bb[i] + (bb[i + 1] - bb[i]) * tx;
        const float r = tr + (br - tr) * ty, g = tg + (bgr - tg) * ty, b = tb + (bbl - tb) * ty;
        const float d = (0.2126f * r + 0.7152f * g + 0.0722f * b - yc[i]) * norm[i];
        const float w = expNeg(d * d * invRange2);
        sr[i] += w * r, sg[i] += w * g, sb[i] += w * b;
        total[i] += w;
    }
}

void bilateral(const Plane& src, Plane& out, int x0, int y0, int x1, int y1, float radius, float range) {
    const Spiral& sp = spiral();
    const float invRange2 = 1.0f / std::max(range * range, 1e-12f);
    const int W = src.width, H = src.height;
    if (W <= 0 || H <= 0 || x1 <= x0 || y1 <= y0) return;
    // The picture's channels apart, so each tap reads whole rows of one channel.
    thread_local std::vector<float> planes;  // kept from call to call on the calling thread
    planes.resize(static_cast<std::size_t>(W) * H * 3);
    float* R = planes.data();
    float* G = R + static_cast<std::size_t>(W) * H;
    float* B = G + static_cast<std::size_t>(W) * H;
    const int ch = src.channels;
    parallelPixelRows(H, [&](int r0, int r1) {
        for (std::size_t i = static_cast<std::size_t>(r0) * W; i < static_cast<std::size_t>(r1) * W; ++i) {
            R[i] = src.v[i * ch], G[i] = src.v[i * ch + 1], B[i] = src.v[i * ch + 2];
        }
    });
    // Each tap sits at the same offset from every pixel: the whole and fractional parts of its
    // column offset are the same along a row, away from the picture's sides.
    struct Tap {
        float ox, oy, tx;
        int fo;
    };
    std::array<Tap, 24> taps;
    for (int i = 0; i < 24; ++i) {
        const float ox = sp.dx[i] * radius, oy = -sp.dy[i] * radius;  // rows run down, the spiral's y up
        const float f = std::floor(ox);
        taps[i] = {ox, oy, ox - f, static_cast<int>(f)};
    }
    parallelPixelRows(y1 - y0, [&](int r0, int r1) {
        const int n = x1 - x0, w = W;
        std::vector<float> buf(static_cast<std::size_t>(n) * 6);
        float* sr = buf.data();
        float* sg = sr + n;
        float* sb = sg + n;
        float* total = sb + n;
        float* yc = total + n;
        float* norm = yc + n;
        for (int y = y0 + r0; y < y0 + r1; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * w;
            for (int i = 0; i < n; ++i) {
                const std::size_t k = row + x0 + i;
                sr[i] = R[k], sg[i] = G[k], sb[i] = B[k];
                total[i] = 1;
                yc[i] = 0.2126f * R[k] + 0.7152f * G[k] + 0.0722f * B[k];
                norm[i] = 1 / larger(yc[i], 0.02f);
            }
            for (const Tap& tap : taps) {
                const float fy = within(y + tap.oy, 0.0f, static_cast<float>(H - 1));
                const int ya = static_cast<int>(fy), yb = std::min(ya + 1, H - 1);
                const float ty = fy - ya;
                const float* Ra = R + static_cast<std::size_t>(ya) * w;
                const float* Rb = R + static_cast<std::size_t>(yb) * w;
                const float* Ga = G + static_cast<std::size_t>(ya) * w;
                const float* Gb = G + static_cast<std::size_t>(yb) * w;
                const float* Ba = B + static_cast<std::size_t>(ya) * w;
                const float* Bb = B + static_cast<std::size_t>(yb) * w;
                auto add = [&](int i, float r, float g, float b) {
                    const float d = (0.2126f * r + 0.7152f * g + 0.0722f * b - yc[i]) * norm[i];
                    const float wt = expNeg(d * d * invRange2);
                    sr[i] += wt * r, sg[i] += wt * g, sb[i] += wt * b;
                    total[i] += wt;
                };
                // Columns whose tap lies inside the picture: fixed neighbours and weights.
                const int xa = std::clamp(static_cast<int>(std::ceil(-tap.ox)), x0, x1);
                const int xb = std::clamp(static_cast<int>(std::ceil(static_cast<float>(w - 1) - tap.ox)), xa, x1);
                const float tx = tap.tx;
                const int fo = tap.fo;
                if (xb > xa)
                    bilateralTaps(xb - xa, Ra + xa + fo, Rb + xa + fo, Ga + xa + fo, Gb + xa + fo, Ba + xa + fo,
                                  Bb + xa + fo, tx, ty, invRange2, yc + (xa - x0), norm + (xa - x0), sr + (xa - x0),
                                  sg + (xa - x0), sb + (xa - x0), total + (xa - x0));
                // Columns near the sides, clamped one by one.
                auto edge = [&](int x) {
                    const float fx = within(x + tap.ox, 0.0f, static_cast<float>(w - 1));
                    const int a = static_cast<int>(fx), b = std::min(a + 1, w - 1);
                    const float t = fx - a;
                    const float tr = Ra[a] + (Ra[b] - Ra[a]) * t, br = Rb[a] + (Rb[b] - Rb[a]) * t;
                    const float tg = Ga[a] + (Ga[b] - Ga[a]) * t, bg = Gb[a] + (Gb[b] - Gb[a]) * t;
                    const float tb = Ba[a] + (Ba[b] - Ba[a]) * t, bb = Bb[a] + (Bb[b] - Bb[a]) * t;
                    add(x - x0, tr + (br - tr) * ty, tg + (bg - tg) * ty, tb + (bb - tb) * ty);
                };
                for (int x = x0; x < xa; ++x) edge(x);
                for (int x = xb; x < x1; ++x) edge(x);
            }
            for (int i = 0; i < n; ++i) {
                float* o = out.px(x0 + i, y);
                o[0] = sr[i] / total[i], o[1] = sg[i] / total[i], o[2] = sb[i] / total[i];
            }
        }
    });
}

void Sculpt::source(float px, float py, float& sx, float& sy) const {
    const float k = 1.0f / (r * r);
    const float ea = std::exp(-((px - ax) * (px - ax) + (py - ay) * (py - ay)) * k);
    const float eb = std::exp(-((px - bx) * (px - bx) + (py - by) * (py - by)) * k);
    const float ec = std::exp(-((px - cx) * (px - cx) + (py - cy) * (py - cy)) * 0.7f * k);
    sx = px - (dax * ea + dbx * eb + dcx * ec);
    sy = py - (day * ea + dby * eb + dcy * ec);
}

void finishFace(const float* a, const float* base, const float* fine, const float* mid, const float* ms,
                const float* mm, const float* ml, float P, const Vec4& p0, const Vec4& p1, const Vec4& p2,
                const Vec4& p3, float* out) {
    finishFaceWith(FaceGains(p1, p2), a, base, fine, mid, ms, mm, ml, P, p0, p1, p2, p3, out);
}

TAVO_PIXEL_LOOP void finishFaceRow(int n, const FaceGains& e, const float* __restrict in, std::size_t stride,
                                   const Vec4& p0, const Vec4& p1, const Vec4& p2, const Vec4& p3,
                                   float* __restrict out) {
    // The planes read from one base and written to another: with a pointer per plane the compiler
    // would need more overlap checks than it makes and leave the loop alone.
    const FaceGains g = e;
    const Vec4 q0 = p0, q1 = p1, q2 = p2, q3 = p3;
    auto at = [&](int plane, int i) { return in[stride * plane + i]; };
    for (int i = 0; i < n; ++i) {
        const float a[3] = {at(0, i), at(1, i), at(2, i)}, base[3] = {at(3, i), at(4, i), at(5, i)};
        const float fine[3] = {at(6, i), at(6, i), at(6, i)}, mid[3] = {at(7, i), at(8, i), at(9, i)};
        const float ms[3] = {at(10, i), at(11, i), at(12, i)}, mm[3] = {at(13, i), at(14, i), at(15, i)};
        const float ml[3] = {at(16, i), at(17, i), 0};
        float c[3];
        finishFaceBody<NearGamma>(g, a, base, fine, mid, ms, mm, ml, at(18, i), q0, q1, q2, q3, c);
        out[i] = c[0], out[stride + i] = c[1], out[2 * stride + i] = c[2];
    }
}

void finishRoom(const float* x, float y0, float yFine, float yMid, float P, float pool, float face, const Vec4& q0,
                const Vec4& q1, float* out) {
    float c[3] = {x[0], x[1], x[2]};
    const float s = q1.y;
    float gain = 1 + (detail(y0, yFine, q0.w) * detail(y0, yMid, q0.z) - 1) * (P * (1 - face) * s);
    gain *= std::exp2(-q1.z * (1 - P));
    const float bg = (1 - P) * pool * s;
    gain *= 1 + (std::exp2(-q0.x) - 1) * bg;
    for (float& v : c) v *= gain;
    const float grey = luma(c);
    for (float& v : c) v += (grey - v) * (bg * q0.y);
    const float k = RoomCurve::exact(luma(c), q1.x);
    for (int i = 0; i < 3; ++i) out[i] = c[i] * k;
}

RoomCurve::RoomCurve(float contrast) : q(contrast) {
    for (int i = 0; i <= size + 1; ++i) {
        const float u = 2.0f * i / size;
        k[i] = exact(u * u, contrast);
    }
}

float RoomCurve::exact(float y, float q) {
    y = std::max(y, 0.0f);
    const float gg = toG(y);
    float o = gg + (gg * gg * (3 - 2 * gg) - gg) * q;
    o = o + (0.015f + 0.985f * o - o) * std::min(1.0f, 2 * q);
    return std::clamp(toL(o) / std::max(y, 0.0005f), 0.5f, 2.0f);
}

TAVO_PIXEL_LOOP void finishRoomRow(int n, const float* xr, const float* xg, const float* xb, const float* yPre,
                                   const float* yFine, const float* yMid, const float* person, const float* pool,
                                   const float* face, const Vec4& q0, const Vec4& q1, const RoomCurve& curve,
                                   float* __restrict r, float* __restrict g, float* __restrict b,
                                   float* __restrict work, std::int32_t* __restrict index) {
    const float s = q1.y, darken = std::exp2(-q0.x) - 1, greyMix = q0.y, fineK = q0.w, midK = q0.z, lift = q1.z;
    float* __restrict lumas = work;
    float* __restrict frac = work + n;
    float* __restrict k0 = work + 2 * n;  // the pairs of entries, 2n floats
    float* __restrict k1 = work + 4 * n;
    // Gains, the grey mix, and where the luma falls in the contrast curve's table. Without a lift
    // of the room (the usual case) its power of two is 1 throughout: the loop leaves it out.
    auto gains = [&](auto lifted) __attribute__((always_inline)) {
        for (int i = 0; i < n; ++i) {
            const float P = person[i], y0 = yPre[i];
            const float f = face[i];
            const float inv = 1 / larger(y0, 0.0005f);
            const float d1 = within(larger(y0 + (y0 - yFine[i]) * fineK, 0.0f) * inv, 0.6f, 1.8f);
            const float d2 = within(larger(y0 + (y0 - yMid[i]) * midK, 0.0f) * inv, 0.6f, 1.8f);
            float gain = 1 + (d1 * d2 - 1) * (P * (1 - f) * s);
            if constexpr (decltype(lifted)::value) gain *= exp2Near(-lift * (1 - P));
            const float bg = (1 - P) * pool[i] * s;
            gain *= 1 + darken * bg;
            float cr = xr[i] * gain, cg = xg[i] * gain, cb = xb[i] * gain;
            const float grey = 0.2126f * cr + 0.7152f * cg + 0.0722f * cb;
            const float m = bg * greyMix;
            cr += (grey - cr) * m;
            cg += (grey - cg) * m;
            cb += (grey - cb) * m;
            r[i] = cr, g[i] = cg, b[i] = cb;
            const float y = larger(0.2126f * cr + 0.7152f * cg + 0.0722f * cb, 0.0f);
            lumas[i] = y;
            const float at = std::sqrt(smaller(y, 3.99f)) * (RoomCurve::size / 2.0f);
            const int j = static_cast<int>(at);
            index[i] = j;
            frac[i] = at - static_cast<float>(j);
        }
    };
    if (lift != 0)
        gains(std::true_type{});
    else
        gains(std::false_type{});
    int beyond = 0;  // whether some luma lies beyond the table
    for (int i = 0; i < n; ++i) beyond |= static_cast<int>(lumas[i] >= 3.99f);
    // The curve's two entries around each position, then the curve between them, exact beyond
    // the table (which rows seldom reach).
    raster::tablePairs(curve.k, index, n, k0);
    if (!beyond) {
        for (int i = 0; i < n; ++i) {
            const float k = k0[2 * i] + (k0[2 * i + 1] - k0[2 * i]) * frac[i];
            r[i] *= k;
            g[i] *= k;
            b[i] *= k;
        }
        return;
    }
    for (int i = 0; i < n; ++i) k1[i] = k0[2 * i] + (k0[2 * i + 1] - k0[2 * i]) * frac[i];
    for (int i = 0; i < n; ++i)
        if (lumas[i] >= 3.99f) k1[i] = RoomCurve::exact(lumas[i], curve.q);
    for (int i = 0; i < n; ++i) {
        r[i] *= k1[i];
        g[i] *= k1[i];
        b[i] *= k1[i];
    }
}

}  // namespace Kernel
}  // namespace tavo::Promo
