#include "platform/image/raster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "platform/image/cv_bridge.h"

namespace tavo::raster {

namespace {

constexpr int kBits = 11;  // bilinear weights in 1/2048: position error far below one level
constexpr int kOne = 1 << kBits;

void requireSame(const ImageView& a, const Image& b, const char* who) {
  validate(a, who);
  if (b.empty() || a.width != b.width() || a.height != b.height() || a.format != b.format())
    throw ImageError(std::string(who) + ": pictures differ in size or format");
}

cv::Mat mat(Image& img) {
  return cv::Mat(img.height(), img.width(), img.format() == PixelFormat::bgra8 ? CV_8UC4 : CV_8UC1,
                 img.data(), static_cast<std::size_t>(img.stride()));
}

// One axis of a bilinear placement: for each destination index the two source indices and
// their weights (a weight of 0 for a sample that lies outside a transparent source).
struct Taps {
  std::vector<int> i0, i1;
  std::vector<std::uint32_t> w0, w1;
  int first = 0, last = 0;  // destination range where any weight is non-zero

  void build(int dstLen, int srcLen, double scale, double offset, Edge edge) {
    i0.resize(static_cast<std::size_t>(dstLen));
    i1.resize(i0.size());
    w0.resize(i0.size());
    w1.resize(i0.size());
    first = dstLen;
    last = -1;
    for (int d = 0; d < dstLen; ++d) {
      const double s = (d + 0.5 - offset) / scale - 0.5;
      const double fl = std::floor(s);
      int a = static_cast<int>(std::clamp(fl, -2.0, static_cast<double>(srcLen) + 1));
      int f = static_cast<int>(std::lround((s - fl) * kOne));
      if (f == kOne) ++a, f = 0;
      int b = a + 1;
      std::uint32_t wa = static_cast<std::uint32_t>(kOne - f), wb = static_cast<std::uint32_t>(f);
      if (edge == Edge::transparent) {
        if (a < 0 || a >= srcLen) wa = 0;
        if (b < 0 || b >= srcLen) wb = 0;
      }
      const std::size_t k = static_cast<std::size_t>(d);
      i0[k] = std::clamp(a, 0, srcLen - 1);
      i1[k] = std::clamp(b, 0, srcLen - 1);
      w0[k] = wa;
      w1[k] = wb;
      if (wa + wb > 0) first = std::min(first, d), last = std::max(last, d);
    }
  }
};

struct Workspace {
  Taps xs, ys;
  std::vector<float> column;
};

Workspace& workspace() {
  thread_local Workspace w;  // grows to the largest frame once, then is reused
  return w;
}

// Rows of the placed picture: each source row pair is first blended vertically over the columns
// the row needs (a contiguous pass the compiler vectorises), then sampled horizontally, four
// channels at once for BGRA. Weights are exact multiples of 1/2048, so single-precision sums are
// exact up to the final rounding and the result does not depend on the order of the passes.
typedef float Float4 __attribute__((vector_size(16)));

template <int C>
void resampleRows(const ImageView& src, Image& dst, const Taps& xs, const Taps& ys, Workspace& ws, int x0, int x1,
                  int y0, int y1) {
  const int c0 = xs.i0[static_cast<std::size_t>(x0)];
  int c1 = c0;
  for (int x = x0; x < x1; ++x) c1 = std::max(c1, xs.i1[static_cast<std::size_t>(x)]);
  const std::size_t span = static_cast<std::size_t>(c1 - c0 + 1) * C;
  ws.column.resize(span + 4);
  float* column = ws.column.data();
  constexpr float kScale = 1.0f / (float(kOne) * float(kOne));
  for (int y = y0; y < y1; ++y) {
    const std::size_t ky = static_cast<std::size_t>(y);
    const float wy0 = static_cast<float>(ys.w0[ky]), wy1 = static_cast<float>(ys.w1[ky]);
    const std::uint8_t* r0 = src.row(ys.i0[ky]) + static_cast<std::ptrdiff_t>(c0) * C;
    const std::uint8_t* r1 = src.row(ys.i1[ky]) + static_cast<std::ptrdiff_t>(c0) * C;
    for (std::size_t i = 0; i < span; ++i) column[i] = static_cast<float>(r0[i]) * wy0 + static_cast<float>(r1[i]) * wy1;
    std::uint8_t* out = dst.row(y) + static_cast<std::ptrdiff_t>(x0) * C;
    for (int x = x0; x < x1; ++x) {
      const std::size_t kx = static_cast<std::size_t>(x);
      const float* a = column + (xs.i0[kx] - c0) * C;
      const float* b = column + (xs.i1[kx] - c0) * C;
      const float wx0 = static_cast<float>(xs.w0[kx]) * kScale, wx1 = static_cast<float>(xs.w1[kx]) * kScale;
      if constexpr (C == 4) {
        Float4 va, vb;
        std::memcpy(&va, a, sizeof va);
        std::memcpy(&vb, b, sizeof vb);
        const Float4 v = va * wx0 + vb * wx1 + 0.5f;
        for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint8_t>(static_cast<int>(v[c]));
      } else {
        for (int c = 0; c < C; ++c) out[c] = static_cast<std::uint8_t>(static_cast<int>(a[c] * wx0 + b[c] * wx1 + 0.5f));
      }
      out += C;
    }
  }
}

// Premultiplied source-over of one pixel, the source already scaled.
inline void blendPixel(std::uint8_t* d, const std::uint32_t s[4]) {
  const std::uint32_t inv = 255 - s[3];
  for (int c = 0; c < 4; ++c) d[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, s[c] + (d[c] * inv + 127) / 255));
}

std::array<float, 256> decodeTable() {
  std::array<float, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<float>(srgbToLinear(i / 255.0));
  return t;
}

constexpr int kEncodeSize = 16384;

const std::vector<std::uint8_t>& encodeTable() {
  static const std::vector<std::uint8_t> t = [] {
    std::vector<std::uint8_t> v(kEncodeSize + 1);
    for (int i = 0; i <= kEncodeSize; ++i)
      v[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(255 * linearToSrgb(double(i) / kEncodeSize)));
    return v;
  }();
  return t;
}

}  // namespace

double srgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

double linearToSrgb(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

void resample(const ImageView& src, Image& dst, const Placement& p, Edge edge) {
  validate(src, "resample");
  if (dst.empty() || src.format != dst.format()) throw ImageError("resample: pictures differ in format");
  if (!(p.scale > 0) || !std::isfinite(p.scale) || !std::isfinite(p.dx) || !std::isfinite(p.dy))
    throw ImageError("resample: unusable placement");
  if (p.isIdentity() && src.width == dst.width() && src.height == dst.height()) {
    copy(src, dst);
    return;
  }
  Workspace& ws = workspace();
  ws.xs.build(dst.width(), src.width, p.scale, p.dx, edge);
  ws.ys.build(dst.height(), src.height, p.scale, p.dy, edge);
  if (edge == Edge::transparent) std::memset(dst.data(), 0, static_cast<std::size_t>(dst.stride()) * dst.height());
  if (ws.xs.last < ws.xs.first || ws.ys.last < ws.ys.first) return;
  if (src.format == PixelFormat::bgra8)
    resampleRows<4>(src, dst, ws.xs, ws.ys, ws, ws.xs.first, ws.xs.last + 1, ws.ys.first, ws.ys.last + 1);
  else
    resampleRows<1>(src, dst, ws.xs, ws.ys, ws, ws.xs.first, ws.xs.last + 1, ws.ys.first, ws.ys.last + 1);
}

void copy(const ImageView& src, Image& dst) {
  requireSame(src, dst, "copy");
  const std::size_t bytes = static_cast<std::size_t>(src.width) * bytesPerPixel(src.format);
  for (int y = 0; y < src.height; ++y) std::memcpy(dst.row(y), src.row(y), bytes);
}

void keepWhereMask(Image& bgra, const ImageView& mask) {
  validate(mask, "mask");
  if (bgra.format() != PixelFormat::bgra8 || mask.format != PixelFormat::gray8 || mask.width != bgra.width() ||
      mask.height != bgra.height())
    throw ImageError("mask: pictures differ in size or format");
  for (int y = 0; y < bgra.height(); ++y) {
    std::uint8_t* p = bgra.row(y);
    const std::uint8_t* m = mask.row(y);
    for (int x = 0; x < bgra.width(); ++x, p += 4) {
      const std::uint32_t k = m[x];
      for (int c = 0; c < 4; ++c) p[c] = static_cast<std::uint8_t>((p[c] * k + 127) / 255);
    }
  }
}

void darken(Image& bgra, const ImageView& alpha, double strength) {
  validate(alpha, "darken");
  if (bgra.format() != PixelFormat::bgra8 || alpha.format != PixelFormat::gray8 || alpha.width != bgra.width() ||
      alpha.height != bgra.height())
    throw ImageError("darken: pictures differ in size or format");
  // keep = 1 − strength × a / 255, in 1/65536.
  std::array<std::uint32_t, 256> keep{};
  const double k = std::clamp(strength, 0.0, 1.0);
  for (int i = 0; i < 256; ++i)
    keep[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(std::lround((1 - k * i / 255.0) * 65536));
  for (int y = 0; y < bgra.height(); ++y) {
    std::uint8_t* p = bgra.row(y);
    const std::uint8_t* a = alpha.row(y);
    for (int x = 0; x < bgra.width(); ++x, p += 4) {
      if (a[x] == 0) continue;
      const std::uint32_t f = keep[a[x]];
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * f + 32768) >> 16);
    }
  }
}

void over(Image& dst, const ImageView& src) {
  requireSame(src, dst, "over");
  for (int y = 0; y < dst.height(); ++y) {
    std::uint8_t* d = dst.row(y);
    const std::uint8_t* s = src.row(y);
    for (int x = 0; x < dst.width(); ++x, d += 4, s += 4) {
      if (s[3] == 0) continue;
      const std::uint32_t px[4] = {s[0], s[1], s[2], s[3]};
      blendPixel(d, px);
    }
  }
}

void overPlaced(Image& dst, const ImageView& sprite, const Placement& p, double opacity) {
  validate(sprite, "overlay");
  if (dst.format() != PixelFormat::bgra8 || sprite.format != PixelFormat::bgra8)
    throw ImageError("overlay: expected BGRA pictures");
  if (!(opacity > 0) || !(p.scale > 0)) return;
  const std::uint32_t a = static_cast<std::uint32_t>(std::lround(std::min(opacity, 1.0) * 65536));
  // The box of destination pixels the placed sprite can reach.
  const int bx0 = std::max(0, static_cast<int>(std::floor(p.dx)) - 1);
  const int by0 = std::max(0, static_cast<int>(std::floor(p.dy)) - 1);
  const int bx1 = std::min(dst.width(), static_cast<int>(std::ceil(p.dx + sprite.width * p.scale)) + 1);
  const int by1 = std::min(dst.height(), static_cast<int>(std::ceil(p.dy + sprite.height * p.scale)) + 1);
  if (bx0 >= bx1 || by0 >= by1) return;
  Workspace& ws = workspace();
  ws.xs.build(dst.width(), sprite.width, p.scale, p.dx, Edge::transparent);
  ws.ys.build(dst.height(), sprite.height, p.scale, p.dy, Edge::transparent);
  const int x0 = std::max(bx0, ws.xs.first), x1 = std::min(bx1, ws.xs.last + 1);
  const int y0 = std::max(by0, ws.ys.first), y1 = std::min(by1, ws.ys.last + 1);
  for (int y = y0; y < y1; ++y) {
    const std::size_t ky = static_cast<std::size_t>(y);
    const std::uint32_t wy0 = ws.ys.w0[ky], wy1 = ws.ys.w1[ky];
    const std::uint8_t* r0 = sprite.row(ws.ys.i0[ky]);
    const std::uint8_t* r1 = sprite.row(ws.ys.i1[ky]);
    std::uint8_t* d = dst.row(y) + static_cast<std::ptrdiff_t>(x0) * 4;
    for (int x = x0; x < x1; ++x, d += 4) {
      const std::size_t kx = static_cast<std::size_t>(x);
      const std::uint8_t* a0 = r0 + ws.xs.i0[kx] * 4;
      const std::uint8_t* b0 = r0 + ws.xs.i1[kx] * 4;
      const std::uint8_t* a1 = r1 + ws.xs.i0[kx] * 4;
      const std::uint8_t* b1 = r1 + ws.xs.i1[kx] * 4;
      const std::uint32_t wx0 = ws.xs.w0[kx], wx1 = ws.xs.w1[kx];
      if ((a0[3] | b0[3] | a1[3] | b1[3]) == 0) continue;
      std::uint32_t s[4];
      for (int c = 0; c < 4; ++c) {
        const std::uint64_t top = a0[c] * wx0 + b0[c] * wx1;
        const std::uint64_t bottom = a1[c] * wx0 + b1[c] * wx1;
        // Sample (22 fraction bits) times opacity (16 bits), rounded once.
        const std::uint64_t v = (top * wy0 + bottom * wy1) * a;
        s[c] = static_cast<std::uint32_t>((v + (1ull << 37)) >> 38);
      }
      if (s[3] == 0) continue;
      blendPixel(d, s);
    }
  }
}

void gaussianBlur(Image& img, double sigma, Edge edge) {
  if (img.empty() || !(sigma > 0)) return;
  cv::Mat m = mat(img);
  const int radius = static_cast<int>(std::ceil(3 * sigma));
  cv::GaussianBlur(m, m, cv::Size(2 * radius + 1, 2 * radius + 1), sigma, sigma,
                   edge == Edge::clamp ? cv::BORDER_REPLICATE : cv::BORDER_CONSTANT);
}

void shrink(const ImageView& src, Image& dst) {
  validate(src, "shrink");
  if (dst.empty() || src.format != dst.format()) throw ImageError("shrink: pictures differ in format");
  cv::Mat out = mat(dst);
  cv::resize(cvbridge::wrap(src), out, out.size(), 0, 0, cv::INTER_AREA);
}

void stretch(const ImageView& src, Image& dst) {
  validate(src, "stretch");
  if (dst.empty() || src.format != dst.format()) throw ImageError("stretch: pictures differ in format");
  cv::Mat out = mat(dst);
  const bool shrinks = dst.width() <= src.width && dst.height() <= src.height;
  cv::resize(cvbridge::wrap(src), out, out.size(), 0, 0, shrinks ? cv::INTER_AREA : cv::INTER_LINEAR);
}

void saturateExpose(Image& bgra, double saturation, double ev) {
  if (bgra.format() != PixelFormat::bgra8) throw ImageError("colour: expected a BGRA picture");
  static const std::array<float, 256> lin = decodeTable();
  const std::vector<std::uint8_t>& enc = encodeTable();
  const float s = static_cast<float>(saturation), gain = static_cast<float>(std::exp2(ev));
  const float k = gain * kEncodeSize;
  for (int y = 0; y < bgra.height(); ++y) {
    std::uint8_t* p = bgra.row(y);
    for (int x = 0; x < bgra.width(); ++x, p += 4) {
      const float b = lin[p[0]], g = lin[p[1]], r = lin[p[2]];
      const float luma = 0.2126f * r + 0.7152f * g + 0.0722f * b;
      const float out[3] = {luma + s * (b - luma), luma + s * (g - luma), luma + s * (r - luma)};
      for (int c = 0; c < 3; ++c) {
        const float v = std::clamp(out[c] * k + 0.5f, 0.0f, static_cast<float>(kEncodeSize));
        p[c] = enc[static_cast<std::size_t>(v)];
      }
    }
  }
}

void exposeAndWhiten(Image& bgra, double ev, double white) {
  if (bgra.format() != PixelFormat::bgra8) throw ImageError("colour: expected a BGRA picture");
  // Each channel depends on itself alone: one table for the frame.
  std::array<std::uint8_t, 256> table{};
  const double gain = std::exp2(ev), w = std::clamp(white, 0.0, 1.0);
  for (int i = 0; i < 256; ++i) {
    const double v = linearToSrgb(srgbToLinear(i / 255.0) * gain) * (1 - w) + w;
    table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(255 * std::clamp(v, 0.0, 1.0)));
  }
  for (int y = 0; y < bgra.height(); ++y) {
    std::uint8_t* p = bgra.row(y);
    for (int x = 0; x < bgra.width(); ++x, p += 4)
      for (int c = 0; c < 3; ++c) p[c] = table[p[c]];
  }
}

}  // namespace tavo::raster
