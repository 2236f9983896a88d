/*
 * Finishes pictures in linear light: box blurs, an edge-keeping smoother, a coordinate warp, and
 * the per-pixel grading of face and room. The two smoothers divide their rows among threads
 * through parallelRows; the other kernels stay on the caller's thread. The grading kernels expect
 * the caller to supply smoother versions of each pixel or its luma, plus mask weights, and turn
 * the differences into gains. Shared state is the atomic thread setting and the colour tables,
 * which are filled during static initialisation and then only read.
 */
#include "engine/promo/finish_kernels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <thread>

namespace tavo::Promo {

namespace {
std::atomic<int> threadSetting{0};
}

int finishThreads() {
  const int set = threadSetting.load();
  if (set > 0) return set;
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void setFinishThreads(int threads) { threadSetting.store(std::max(threads, 0)); }

void parallelRows(int rows, const std::function<void(int, int)>& body, int threads) {
  if (rows <= 0) return;
  int n = threads > 0 ? threads : finishThreads();
  // Gives each thread at least 8 rows, so small jobs stay on the calling thread: 20 rows with 8
  // threads asked for run on 2, as rows 0–9 and 10–19. Neighbouring shares compute their common
  // border alike, so no row is skipped or done twice.
  n = std::clamp(n, 1, std::max(1, rows / 8));
  if (n == 1) {
    body(0, rows);
    return;
  }
  std::vector<std::thread> workers;
  workers.reserve(n - 1);
  for (int i = 1; i < n; ++i)
    workers.emplace_back([&, i] { body(rows * i / n, rows * (i + 1) / n); });
  body(0, rows / n);
  for (std::thread& t : workers) t.join();
}

namespace {

// One box pass of radius r along rows (edges clamped), in place.
void boxRows(Plane& p, int r) {
  const int w = p.width, ch = p.channels;
  parallelRows(p.height, [&](int y0, int y1) {
    std::vector<float> line(static_cast<std::size_t>(w) * ch);
    std::vector<double> acc(ch);
    const double inv = 1.0 / (2 * r + 1);
    for (int y = y0; y < y1; ++y) {
      float* row = p.px(0, y);
      std::copy(row, row + static_cast<std::size_t>(w) * ch, line.begin());
      for (int k = 0; k < ch; ++k) {
        double s = 0;
        for (int i = -r; i <= r; ++i) s += line[std::clamp(i, 0, w - 1) * ch + k];
        acc[k] = s;
      }
      for (int x = 0; x < w; ++x) {
        for (int k = 0; k < ch; ++k) {
          row[x * ch + k] = static_cast<float>(acc[k] * inv);
          // Slides the window one pixel: the value r + 1 to the right enters, the one r to the
          // left leaves. With r = 2 at x = 0, pixel 3 enters and one of the three clamped copies
          // of pixel 0 leaves.
          acc[k] += line[std::min(x + r + 1, w - 1) * ch + k] - line[std::max(x - r, 0) * ch + k];
        }
      }
    }
  });
}

// One box pass of radius r down the columns (edges clamped), in place, in column bands.
void boxColumns(Plane& p, int r) {
  const int h = p.height, rowLen = p.width * p.channels;
  // Splits the work by float columns, so a band may begin in the middle of a pixel; each channel
  // is summed alone, so the result is the same. A band reads and writes only its own columns.
  parallelRows(rowLen, [&](int c0, int c1) {
    const int n = c1 - c0;
    std::vector<double> acc(n);
    std::vector<float> column(static_cast<std::size_t>(h) * n);
    for (int y = 0; y < h; ++y) std::copy(p.v.data() + static_cast<std::size_t>(y) * rowLen + c0,
                                          p.v.data() + static_cast<std::size_t>(y) * rowLen + c1,
                                          column.begin() + static_cast<std::size_t>(y) * n);
    const double inv = 1.0 / (2 * r + 1);
    for (int i = 0; i < n; ++i) {
      double s = 0;
      for (int k = -r; k <= r; ++k) s += column[static_cast<std::size_t>(std::clamp(k, 0, h - 1)) * n + i];
      acc[i] = s;
    }
    for (int y = 0; y < h; ++y) {
      float* row = p.v.data() + static_cast<std::size_t>(y) * rowLen + c0;
      const float* add = column.data() + static_cast<std::size_t>(std::min(y + r + 1, h - 1)) * n;
      const float* sub = column.data() + static_cast<std::size_t>(std::max(y - r, 0)) * n;
      for (int i = 0; i < n; ++i) {
        row[i] = static_cast<float>(acc[i] * inv);
        acc[i] += add[i] - sub[i];
      }
    }
  });
}

}  // namespace

void blur(Plane& p, double sigma) {
  if (!(sigma > 0) || p.width == 0 || p.height == 0) return;
  const double w = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
  // Picks the radius whose box, run three times, approximates a Gaussian of this sigma: for sigma
  // = 3 the ideal width is √37 ≈ 6.08, giving r = 3. Below a sigma of about 0.87 the radius rounds
  // to 0 and the plane is left as it is.
  const int r = std::max(0, static_cast<int>(std::lround((w - 1) / 2)));
  if (r == 0) return;
  for (int i = 0; i < 3; ++i) boxRows(p, r);
  for (int i = 0; i < 3; ++i) boxColumns(p, r);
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
  for (int i = 0; i <= gammaSize + 1; ++i) {
    const double q = 2.0 * i / gammaSize;  // √y for g, g for l
    g[i] = static_cast<float>(std::pow(q * q, 1 / 2.2));
    l[i] = static_cast<float>(std::pow(q, 2.2));
  }
}
const ColourTables colourTables;

const float* linearTable() { return colourTables.linear; }
const std::uint8_t* levelTable() { return colourTables.level; }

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
      // The square root spreads the points evenly over the disc's area, from about 0.14 of the
      // radius to 0.99; without it they would crowd at the centre.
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

// Averages each pixel with 24 neighbours, weighted by how close their luma is relative to its own,
// so edges survive. With yc = 0.5, a neighbour at 0.55 and range = 0.1, d is 0.1 and the weight
// e⁻¹ ≈ 0.37. The centre counts 1, so total cannot be zero. src and out must be separate planes,
// since neighbours are read while other pixels are written.
void bilateral(const Plane& src, Plane& out, int x0, int y0, int x1, int y1, float radius, float range) {
  const Spiral& sp = spiral();
  const float invRange2 = 1.0f / std::max(range * range, 1e-12f);
  // The spiral's y turns upward in the picture (rows run down), as in a bottom-up picture.
  parallelRows(y1 - y0, [&](int r0, int r1) {
    for (int y = y0 + r0; y < y0 + r1; ++y)
      for (int x = x0; x < x1; ++x) {
        const float* c = src.px(x, y);
        const float yc = luma(c);
        const float norm = 1.0f / std::max(yc, 0.02f);
        float sum[3] = {c[0], c[1], c[2]};
        float total = 1;
        for (int i = 0; i < 24; ++i) {
          float s[4];
          src.sample(x + 0.5f + sp.dx[i] * radius, y + 0.5f - sp.dy[i] * radius, s);
          const float d = (luma(s) - yc) * norm;
          const float w = std::exp(-d * d * invRange2);
          sum[0] += w * s[0];
          sum[1] += w * s[1];
          sum[2] += w * s[2];
          total += w;
        }
        float* o = out.px(x, y);
        for (int k = 0; k < 3; ++k) o[k] = sum[k] / total;
      }
  });
}

// Inverse warp: for an output point it gives the point to read from, so content near a centre
// moves by that centre's offset. The a and b offsets fade to 37 % at distance r, the c offset only
// to 50 %. r must not be zero.
void Sculpt::source(float px, float py, float& sx, float& sy) const {
  const float k = 1.0f / (r * r);
  const float ea = std::exp(-((px - ax) * (px - ax) + (py - ay) * (py - ay)) * k);
  const float eb = std::exp(-((px - bx) * (px - bx) + (py - by) * (py - by)) * k);
  const float ec = std::exp(-((px - cx) * (px - cx) + (py - cy) * (py - cy)) * 0.7f * k);
  sx = px - (dax * ea + dbx * eb + dcx * ec);
  sy = py - (day * ea + dby * eb + dcy * ec);
}

void finishFace(const float* a, const float* base, const float* fine, const float* mid,
                const float* ms, const float* mm, const float* ml, float P,
                const Vec4& p0, const Vec4& p1, const Vec4& p2, const Vec4& p3, float* out) {
  const float fs = p0.z, level = p0.w;
  float c[3] = {a[0], a[1], a[2]};
  const float y0 = luma(c), yb = luma(base), yf = luma(fine), ym = luma(mid);

  // Skin key from the person's own tone on the mid blur.
  const float gr = toG(mid[0]), gg = toG(mid[1]), gb = toG(mid[2]);
  const float gy = 0.299f * gr + 0.587f * gg + 0.114f * gb;
  const float cb = (gb - gy) * 0.564f - p1.x, cr = (gr - gy) * 0.713f - p1.y;
  float key = 1 - smoothstep(2.0f, 3.5f, std::sqrt(cb * cb + cr * cr) / 0.03f);
  key *= smoothstep(0.35f * level, 0.6f * level, gy) * (1 - smoothstep(0.9f, 0.98f, gy));
  const float skin = mm[0] * key * P * (1 - 0.7f * mm[1]) * fs;

  // Evening: brightness loses the blotch band, colour moves towards the smoothed colour.
  const float ty = std::max(y0 - p0.x * (yf - yb), 0.0f);
  const float i0 = 1 / std::max(y0, 0.0005f), ib = 1 / std::max(yb, 0.0005f);
  for (int k = 0; k < 3; ++k) {
    const float tint = c[k] * i0 + (base[k] * ib - c[k] * i0) * p0.y;
    c[k] = c[k] + (tint * ty - c[k]) * skin;
  }
  // Under the eyes.
  const float under = 1 + (std::exp2(p1.z) - 1) * (ms[2] * skin);
  // Shine.
  const float y1 = luma(c) * under;
  const float g1 = toG(y1);
  const float knee = 1.25f * level;
  // Above the knee only 1 - p1.w of the excess remains: with a knee of 0.75, g1 = 0.85 and p1.w =
  // 0.5, gm is 0.8.
  const float gm = g1 > knee ? knee + (g1 - knee) * (1 - p1.w) : g1;
  const float shine = 1 + (toL(gm) / std::max(y1, 0.0005f) - 1) * skin;
  for (float& v : c) v *= under * shine;
  // Light.
  const float face = ml[0] * P * fs;
  const float y2 = luma(c);
  const float g2 = toG(y2);
  // The lift is zero at g2 = 0 and 1 and greatest midway, so black and white hold: p2.x = 0.1
  // raises 0.5 to 0.55.
  const float lifted = g2 + 2 * p2.x * g2 * (1 - g2);
  float gain = 1 + (toL(lifted) / std::max(y2, 0.0005f) - 1) * face;
  gain *= 1 + (std::exp2(-p2.y) - 1) * (ml[1] * face * p3.x);
  gain *= 1 + (std::exp2(-p2.z) - 1) * (mm[2] * P * fs);
  // Grooming from the untouched picture's own detail.
  const float G = p2.w * fs;
  gain *= 1 + (detail(y0, yf, 0.5f) * detail(y0, ym, 0.2f) * 0.933f - 1) * (ms[0] * G);
  const float dark = 1 - smoothstep(0.6f * level, 0.85f * level, toG(y0));
  gain *= 1 + (detail(y0, yf, 0.45f) * 0.953f - 1) * (mm[1] * dark * G);
  gain *= 1 + (detail(y0, yf, 0.5f) * 1.05f - 1) * (ms[1] * G);
  for (int k = 0; k < 3; ++k) out[k] = c[k] * gain;
}

// Grades one pixel; finishRoomRow repeats these steps for a row, so a change here belongs there
// too. The person, weight P, gets the detail boost except on the face; the rest is darkened by
// q1.z stops, then darkened by q0.x stops and greyed according to pool. The contrast gain comes
// last, from the luma those steps leave.
void finishRoom(const float* x, float y0, float yFine, float yMid, float P, float pool, float face,
                const Vec4& q0, const Vec4& q1, float* out) {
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

// Returns a gain for a linear luma, not a new luma. An S-curve is mixed in by q, then black is
// raised towards 0.015, fully from q = 0.5 on. The divisor's floor and the final clamp keep
// near-black pixels from getting extreme gains.
float RoomCurve::exact(float y, float q) {
  y = std::max(y, 0.0f);
  const float gg = toG(y);
  float o = gg + (gg * gg * (3 - 2 * gg) - gg) * q;
  o = o + (0.015f + 0.985f * o - o) * std::min(1.0f, 2 * q);
  return std::clamp(toL(o) / std::max(y, 0.0005f), 0.5f, 2.0f);
}

// Row version of finishRoom on separate colour planes. work must hold 2n floats: lumas first, then
// table positions. The outputs and work may overlap neither one another nor the inputs, as
// __restrict promises.
void finishRoomRow(int n, const float* xr, const float* xg, const float* xb, const float* yPre, const float* yFine,
                   const float* yMid, const float* person, const float* pool, const float* face, const Vec4& q0,
                   const Vec4& q1, const RoomCurve& curve, float* __restrict r, float* __restrict g,
                   float* __restrict b, float* __restrict work) {
  const float s = q1.y, darken = std::exp2(-q0.x) - 1, greyMix = q0.y, fineK = q0.w, midK = q0.z, lift = q1.z;
  float* __restrict lumas = work;
  float* __restrict at = work + n;
  // Gains, the grey mix, and where the luma falls in the contrast curve's table.
  for (int i = 0; i < n; ++i) {
    const float P = person[i], y0 = yPre[i];
    const float f = face[i];
    const float inv = 1 / larger(y0, 0.0005f);
    const float d1 = within(larger(y0 + (y0 - yFine[i]) * fineK, 0.0f) * inv, 0.6f, 1.8f);
    const float d2 = within(larger(y0 + (y0 - yMid[i]) * midK, 0.0f) * inv, 0.6f, 1.8f);
    float gain = 1 + (d1 * d2 - 1) * (P * (1 - f) * s);
    gain *= exp2Near(-lift * (1 - P));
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
    // Capping y at 3.99 keeps the position below size, so the lookup's j + 1 stays within the
    // table; y = 1 lands at size / 2.
    at[i] = std::sqrt(smaller(y, 3.99f)) * (RoomCurve::size / 2.0f);
  }
  // The curve: a table lookup (not vectorised), exact beyond the table.
  for (int i = 0; i < n; ++i) {
    if (lumas[i] >= 3.99f) {
      lumas[i] = RoomCurve::exact(lumas[i], curve.q);
      continue;
    }
    const int j = static_cast<int>(at[i]);
    const float t = at[i] - j;
    lumas[i] = curve.k[j] + (curve.k[j + 1] - curve.k[j]) * t;
  }
  for (int i = 0; i < n; ++i) {
    r[i] *= lumas[i];
    g[i] *= lumas[i];
    b[i] *= lumas[i];
  }
}

}  // namespace Kernel
}  // namespace tavo::Promo
