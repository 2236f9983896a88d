/*
 * Finishes one BGRA picture into a new one: it sets an exposure, slims and retouches the face,
 * then grades the whole frame. apply() builds an exposed and possibly warped linear-light base
 * around the face, takes blurs from it, runs the face kernel into a separate plane, and last
 * composes every pixel of the output. Face geometry and masks have their origin at the bottom left
 * while pixel rows run down, so y is flipped wherever the two meet. Working planes belong to the
 * calling thread; the mask cache is shared between threads under a lock.
 */
#include "engine/promo/finish_apply.h"

#include <algorithm>
#include <cmath>

#include "engine/promo/finish_kernels.h"

namespace tavo::Promo {

namespace {

using Kernel::luma;
using Kernel::Vec4;

// Smoothstep: 0, 0.5 and 1 map to themselves and the slope is flat at both ends. It does not
// clamp, so r must already lie in 0 to 1.
float smooth01(double r) { return static_cast<float>(r * r * (3 - 2 * r)); }

// Whole-pixel box [x0, x1) × [y0, y1) in rows-down pixels.
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  int w() const { return x1 - x0; }
  int h() const { return y1 - y0; }
  bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// A rectangle of picture coordinates (origin bottom-left) as the pixels it touches.
Box pixelsOf(const Rect& r, int width, int height) {
  if (r.empty()) return {};
  // The rectangle's top edge becomes the first row. With height 100, y from 10 to 20.5 gives rows
  // 79 up to but not including 90. A rectangle wholly outside the picture collapses to an empty
  // box in the clamps below.
  Box b{static_cast<int>(std::floor(r.x)), static_cast<int>(std::floor(height - r.maxY())),
        static_cast<int>(std::ceil(r.maxX())), static_cast<int>(std::ceil(height - r.y))};
  b.x0 = std::clamp(b.x0, 0, width);
  b.x1 = std::clamp(b.x1, 0, width);
  b.y0 = std::clamp(b.y0, 0, height);
  b.y1 = std::clamp(b.y1, 0, height);
  return b;
}

Box unite(const Box& a, const Box& b) {
  // An empty box is left out, because its zero corners would otherwise stretch the union to the
  // picture's top-left corner.
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

Box grow(const Box& a, int m, int width, int height) {
  // Empty must stay empty: adding the margin to a zero box would invent work in the corner of the
  // picture.
  if (a.empty()) return a;
  return {std::max(0, a.x0 - m), std::max(0, a.y0 - m), std::min(width, a.x1 + m), std::min(height, a.y1 + m)};
}

void linearAt(const ImageView& pic, int x, int y, float gain, float* out) {
  // Bytes are stored B, G, R, A and the output is R, G, B. There is no bounds check, so x and y
  // must lie inside the picture.
  const std::uint8_t* px = pic.row(y) + 4 * x;
  out[0] = toLinear(px[2]) * gain;
  out[1] = toLinear(px[1]) * gain;
  out[2] = toLinear(px[0]) * gain;
}

// Bilinear sample of the linear-light picture at rows-down pixel-edge coordinates, edges clamped.
void sampleLinear(const ImageView& pic, float x, float y, float gain, float* out) {
  // Pixel centres sit at half coordinates: x = 10.5 reads pixel 10 alone, x = 11 mixes 10 and 11
  // equally. The clamp also keeps the value non-negative, so the integer cast below acts as a
  // floor.
  const float fx = std::clamp(x - 0.5f, 0.0f, static_cast<float>(pic.width - 1));
  const float fy = std::clamp(y - 0.5f, 0.0f, static_cast<float>(pic.height - 1));
  const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
  const int x1 = std::min(x0 + 1, pic.width - 1), y1 = std::min(y0 + 1, pic.height - 1);
  const float tx = fx - x0, ty = fy - y0;
  float a[3], b[3], c[3], d[3];
  linearAt(pic, x0, y0, gain, a);
  linearAt(pic, x1, y0, gain, b);
  linearAt(pic, x0, y1, gain, c);
  linearAt(pic, x1, y1, gain, d);
  for (int k = 0; k < 3; ++k) {
    const float top = a[k] + (b[k] - a[k]) * tx, bottom = c[k] + (d[k] - c[k]) * tx;
    out[k] = top + (bottom - top) * ty;
  }
}

// Per-channel gains that move white from 6500 K towards a warmer or colder white, keeping luma.
struct WhiteShift {
  float r = 1, g = 1, b = 1;
};

// Linear sRGB of a black body's white (CIE daylight/Planckian approximation through xy).
void whiteOf(double t, double rgb[3]) {
  const double x = t <= 4000 ? -0.2661239e9 / (t * t * t) - 0.2343589e6 / (t * t) + 0.8776956e3 / t + 0.179910
                             : -3.0258469e9 / (t * t * t) + 2.1070379e6 / (t * t) + 0.2226347e3 / t + 0.240390;
  const double y = t <= 2222 ? -1.1063814 * x * x * x - 1.34811020 * x * x + 2.18555832 * x - 0.20219683
                   : t <= 4000 ? -0.9549476 * x * x * x - 1.37418593 * x * x + 2.09137015 * x - 0.16748867
                               : 3.0817580 * x * x * x - 5.87338670 * x * x + 3.75112997 * x - 0.37001483;
  const double X = x / y, Y = 1, Z = (1 - x - y) / y;
  rgb[0] = 3.2406 * X - 1.5372 * Y - 0.4986 * Z;
  rgb[1] = -0.9689 * X + 1.8758 * Y + 0.0415 * Z;
  rgb[2] = 0.0557 * X - 0.2040 * Y + 1.0570 * Z;
}

WhiteShift whiteShift(double kelvin) {
  if (std::abs(kelvin) < 1e-6) return {};
  double from[3], to[3];
  whiteOf(6500, from);
  // A positive shift lowers the target temperature and so warms the picture: 300 aims at 6200 K.
  // Dividing by the 6500 K white makes the gains relative, and dividing by their luma keeps greys
  // at the same brightness.
  whiteOf(6500 - kelvin, to);
  double g[3];
  for (int k = 0; k < 3; ++k) g[k] = to[k] / from[k];
  const double l = 0.2126 * g[0] + 0.7152 * g[1] + 0.0722 * g[2];
  return {static_cast<float>(g[0] / l), static_cast<float>(g[1] / l), static_cast<float>(g[2] / l)};
}

// Buffers of one frame in flight; every thread that finishes frames has its own.
struct Scratch {
  Plane base, mid, smooth, face, lumaFull, fineY, midY;
};
thread_local Scratch scratch;

}  // namespace

double Finish::exposureFor(const std::optional<FaceLight>& light, double presence, double strength) const {
  if (!light) return 0;
  const double L = light->level, R = light->room;
  double ev = 0;
  if (L < 0.5) {
    // A dark face is lifted only when the room is clearly brighter, from a ratio of 1.4 up to full
    // effect at 2.6. For level 0.4 and room 0.8 the ratio is 2, r is 0.5, and the lift is 0.5 ×
    // 2.2 × log2(1.25), about 0.35 stops times look.exposure.
    const double r = std::clamp((R / std::max(L, 0.05) - 1.4) / 1.2, 0.0, 1.0);
    ev = look.exposure * smooth01(r) * 2.2 * std::log2(0.5 / std::max(L, 0.08));
  } else if (L > 0.8) {
    ev = look.exposure * 2.2 * std::log2(0.8 / L);
  }
  ev = std::clamp(ev, -0.3, 0.5);
  // Presence counts as at least one half, so light readings still move the exposure in a frame
  // whose face is absent or fading.
  return std::max(presence, 0.5) * std::min(strength, 1.0) * ev;
}

double Finish::warpAmount(const FaceShape& face, double presence, double strength) const {
  // Fades the warp out as the head turns: full up to 0.12, half at 0.21, none from 0.30. The
  // result is in pixels: with look.shape 0.01, width 400, and presence and strength 1, a turn of
  // 0.21 gives 2. Anything up to 0.3 pixels returns 0, which makes apply() skip the warp.
  const double t = std::clamp((face.turn() - 0.12) / (0.30 - 0.12), 0.0, 1.0);
  const double A = (1 - t * t * (3 - 2 * t)) * presence * std::min(strength, 1.5) * look.shape * face.width();
  return A > 0.3 ? A : 0;
}

int Finish::maskBuilds() const {
  std::lock_guard<std::mutex> guard(lock_);
  return builds_;
}

std::shared_ptr<const Masks> Finish::masksFor(const FaceShape& face, int width, int height, double side) {
  std::vector<Point> pts = face.points();
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The cache holds one entry and needs an exact match, so a contour that moves at all builds
    // new masks.
    if (cache_ && cache_->points == pts && cache_->width == width && cache_->height == height && cache_->side == side)
      return cache_->masks;
  }
  // Built outside the lock so that other threads need not wait. Two threads may miss together and
  // both build; the later one stays cached and both builds are counted. Shared ownership keeps
  // replaced masks alive for callers still using them.
  auto masks = std::make_shared<const Masks>(face, side);
  std::lock_guard<std::mutex> guard(lock_);
  cache_ = Cached{std::move(pts), width, height, side, masks};
  ++builds_;
  return masks;
}

Image Finish::apply(const ImageView& pic, const FinishFrame& frame, double strength) {
  validate(pic, "the face finish");
  if (pic.format != PixelFormat::bgra8) throw ImageError("the face finish needs a BGRA picture");
  Image out = Image::copyOf(pic);
  // Written as a negation so that a NaN strength also returns the plain copy.
  if (!(strength > 0.001)) return out;

  const int Wp = pic.width, Hp = pic.height;
  const FaceShape* face = frame.face ? &*frame.face : nullptr;
  const double P = face ? std::clamp(frame.presence, 0.0, 1.0) : 0.0;
  const double s = std::min(strength, 1.0);
  const double EV = exposureFor(frame.light, P, strength);
  const float gain = static_cast<float>(std::exp2(EV));
  const double fs = s * P;
  // Without a face the blur sizes still need a scale, so 0.3 of the height stands in: 576 pixels
  // for a height of 1920.
  const double W = face ? face->width() : 0.3 * Hp;
  // The row lambdas must use this reference. Naming the thread-local itself inside them would pick
  // the worker thread's own buffers, not the ones filled here.
  Scratch& sc = scratch;

  // The face-region work: a warp around the jaw and the face kernel over the masks' region.
  Box warpBox, faceBox;
  Kernel::Sculpt sculpt{};
  if (face && look.shape > 0.001 && fs > 0.01) {
    const double A = warpAmount(*face, P, strength);
    if (A > 0) {
      const std::size_t n = face->contour.size();
      // Two points equally far from the contour's ends, and its middle one: for 17 points, indices
      // 4, 12 and 8. The contour must not be empty.
      const Point L = face->contour[n / 4], R = face->contour[n - n / 4 - 1], C = face->contour[n / 2];
      const Point N = face->noseCentre(), u = face->up();
      auto toward = [&](Point from) {
        // The floor of 1 avoids dividing by zero when a contour point falls on the nose centre.
        const double dx = N.x - from.x, dy = N.y - from.y, d = std::max(std::hypot(dx, dy), 1.0);
        return Point{A * dx / d + 0.3 * A * u.x, A * dy / d + 0.3 * A * u.y};
      };
      const Point da = toward(L), db = toward(R);
      sculpt = {static_cast<float>(L.x), static_cast<float>(L.y), static_cast<float>(da.x), static_cast<float>(da.y),
                static_cast<float>(R.x), static_cast<float>(R.y), static_cast<float>(db.x), static_cast<float>(db.y),
                static_cast<float>(C.x), static_cast<float>(C.y), static_cast<float>(-0.5 * A * u.x),
                static_cast<float>(-0.5 * A * u.y), static_cast<float>(0.15 * W)};
      warpBox = pixelsOf(face->bounds().grown(0.3 * W, 0.3 * W), Wp, Hp);
    }
  }
  std::shared_ptr<const Masks> masks;
  Shade shade;
  if (face && fs > 0.01 && W > 40) {
    shade = shadeOf(*face, frame.light);
    masks = masksFor(*face, Wp, Hp, shade.side);
    faceBox = pixelsOf(masks->region, Wp, Hp);
    // From here on, masks being set also means that faceBox is not empty; later steps test only
    // masks.
    if (faceBox.empty()) masks.reset();
  }
  // Leaves real base pixels around the face for the blurs, whose sizes are 0.04 W and 0.02 W. For
  // W = 305 this is ceil(12.2 + 18.3) + 2 = 33 pixels.
  const int margin = static_cast<int>(std::ceil(0.04 * W + 3 * 0.02 * W)) + 2;
  const Box U = grow(unite(warpBox, faceBox), margin, Wp, Hp);

  // The base picture over U: exposed, and warped inside the warp box.
  if (!U.empty()) {
    sc.base.resize(U.w(), U.h(), 3);
    parallelRows(U.h(), [&](int r0, int r1) {
      for (int y = U.y0 + r0; y < U.y0 + r1; ++y)
        for (int x = U.x0; x < U.x1; ++x) {
          float* b = sc.base.px(x - U.x0, y - U.y0);
          if (warpBox.contains(x, y)) {
            float sx, sy;
            // Works backwards: for each output pixel it asks where to read, so no holes appear.
            // The pixel centre is flipped to bottom-left coordinates for the warp, and the answer
            // is flipped back for sampling.
            sculpt.source(x + 0.5f, static_cast<float>(Hp - y - 0.5), sx, sy);
            sampleLinear(pic, sx, static_cast<float>(Hp) - sy, gain, b);
          } else {
            linearAt(pic, x, y, gain, b);
          }
        }
    });
  }

  // Lumas of the base picture, reduced by two, and their two blurs: the blurs are smooth, so
  // they are made small and sampled back.
  const int hw = (Wp + 1) / 2, hh = (Hp + 1) / 2;
  sc.lumaFull.resize(hw, hh, 1);
  parallelRows(hh, [&](int r0, int r1) {
    for (int y = r0; y < r1; ++y) {
      float* l = sc.lumaFull.px(0, y);
      for (int x = 0; x < hw; ++x) {
        float sum = 0;
        int n = 0;
        for (int yy = 2 * y; yy < std::min(2 * y + 2, Hp); ++yy)
          for (int xx = 2 * x; xx < std::min(2 * x + 2, Wp); ++xx, ++n) {
            // Inside U the luma comes from the base, so it includes the warp; outside it is
            // computed from the source with the same gain, which keeps the exposure equal across
            // the border.
            if (U.contains(xx, yy)) {
              sum += luma(sc.base.px(xx - U.x0, yy - U.y0));
            } else {
              const std::uint8_t* px = pic.row(yy) + 4 * xx;
              sum += (0.2126f * toLinear(px[2]) + 0.7152f * toLinear(px[1]) + 0.0722f * toLinear(px[0])) * gain;
            }
          }
        // With odd sizes the last cell covers fewer pixels, so the sum is divided by the number
        // really read.
        l[x] = sum / n;
      }
    }
  });
  sc.fineY = sc.lumaFull;
  // Sizes are halved because the plane is half size: W = 300 gives 0.9 here and 3 for the mid
  // blur.
  blur(sc.fineY, std::max(0.006 * W, 1.0) / 2);
  sc.midY = sc.lumaFull;
  blur(sc.midY, 0.02 * W / 2);
  auto halfSample = [](const Plane& p, int x, int y) {
    float v;
    p.sample((x + 0.5f) / 2, (y + 0.5f) / 2, &v);
    return v;
  };

  // The face. The edge-keeping blur and the mid blur are smooth pictures, so they are made on
  // the base reduced to about 120 pixels per face width and sampled back.
  if (masks) {
    // A face 360 pixels wide gives q = 3; a small face stays at full size with q = 1.
    const int q = std::max(1, static_cast<int>(std::lround(W / 120)));
    const int lw = (U.w() + q - 1) / q, lh = (U.h() + q - 1) / q;
    Plane& low = sc.mid;  // the reduced base first, then reused below
    low.resize(lw, lh, 3);
    parallelRows(lh, [&](int r0, int r1) {
      for (int y = r0; y < r1; ++y)
        for (int x = 0; x < lw; ++x) {
          float sum[3] = {0, 0, 0};
          int n = 0;
          for (int yy = y * q; yy < std::min((y + 1) * q, U.h()); ++yy)
            for (int xx = x * q; xx < std::min((x + 1) * q, U.w()); ++xx, ++n) {
              const float* b = sc.base.px(xx, yy);
              sum[0] += b[0], sum[1] += b[1], sum[2] += b[2];
            }
          float* o = low.px(x, y);
          for (int k = 0; k < 3; ++k) o[k] = sum[k] / n;
        }
    });
    sc.smooth.resize(lw, lh, 3);
    // Must run before the next blur, which overwrites the reduced base in place.
    Kernel::bilateral(low, sc.smooth, 0, 0, lw, lh, static_cast<float>(0.04 * W / q), 0.2f);
    blur(low, 0.02 * W / q);  // now the mid blur
    // The face box counted from U's corner, as the base plane is indexed. The final pass uses
    // another F, in picture pixels.
    const Box F{faceBox.x0 - U.x0, faceBox.y0 - U.y0, faceBox.x1 - U.x0, faceBox.y1 - U.y0};

    // The light readings are scaled by the exposure in gamma terms to match the exposed base: at
    // EV 0.5, m is about 1.17 and a level of 0.4 becomes 0.47.
    const double m = std::exp2(EV / 2.2);
    Point tone{-0.07 * m, 0.09 * m};
    double level = 0.45 * m, lift = 0;
    if (frame.light) {
      tone = {frame.light->tone.x * m, frame.light->tone.y * m};
      level = frame.light->level * m;
      const double ue = frame.light->underEyes;
      // Under-eyes at 0.97 or more get no lift. At 0.9 the lift is about 0.33 times
      // look.underEyes, and it is capped at 0.45.
      if (ue < 0.97) lift = std::min(2.2 * std::log2(1 / std::max(ue, 1e-6)) * look.underEyes, 0.45);
    }
    const Vec4 p0{float(look.skin), float(look.tone), float(fs), float(level)};
    const Vec4 p1{float(tone.x), float(tone.y), float(lift), float(look.matte)};
    const Vec4 p2{float(look.key), float(look.sculpt), float(look.jaw), float(look.groom)};
    const Vec4 p3{float(shade.amount), 0, 0, 0};
    sc.face.resize(F.w(), F.h(), 3);
    parallelRows(F.h(), [&](int r0, int r1) {
      for (int y = F.y0 + r0; y < F.y0 + r1; ++y)
        for (int x = F.x0; x < F.x1; ++x) {
          const int gx = x + U.x0, gy = y + U.y0;
          const double px = gx + 0.5, py = Hp - gy - 0.5;
          float ms[3], mm[3], ml[3], fine[3], smooth[3], mid[3];
          masks->sample(masks->small, px, py, ms);
          masks->sample(masks->medium, px, py, mm);
          masks->sample(masks->large, px, py, ml);
          sc.smooth.sample((x + 0.5f) / q, (y + 0.5f) / q, smooth);
          low.sample((x + 0.5f) / q, (y + 0.5f) / q, mid);
          fine[0] = fine[1] = fine[2] = halfSample(sc.fineY, gx, gy);  // the kernel reads only its luma
          const float person = frame.person ? frame.person->px(gx, gy)[0] : 1.0f;
          // The result goes to its own plane because the final pass still needs the untouched base
          // for its luma.
          Kernel::finishFace(sc.base.px(x, y), smooth, fine, mid, ms, mm, ml, person, p0, p1, p2, p3,
                             sc.face.px(x - F.x0, y - F.y0));
        }
    });
  }

  // The pool of light behind the head.
  const bool hasFace = face != nullptr;
  Point poolCentre{};
  if (hasFace) poolCentre = face->along(face->noseCentre(), 0.25, 0);
  const double r0p = 0.6 * W, r1p = 2.6 * W;

  const bool matte = frame.person != nullptr;
  // Without a person matte, the background strength here and the exposure term in q1 are zero,
  // since person is then 1 everywhere.
  const Vec4 q0{matte ? float(look.background) : 0.0f, 0.15f, float(look.clarity), float(look.sharpen)};
  const Vec4 q1{float(s * (look.contrast + 0.3 * std::max(EV, 0.0))), float(s), matte ? float(std::max(EV, 0.0)) : 0.0f, 0};
  const WhiteShift white = whiteShift(s * look.warmth);
  const float vibrance = static_cast<float>(0.06 * s);
  const Box F = faceBox;

  parallelRows(Hp, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* src = pic.row(y);
      std::uint8_t* dst = out.row(y);
      for (int x = 0; x < Wp; ++x) {
        float pre[3], cur[3];
        const float* xc;
        if (U.contains(x, y)) {
          const float* b = sc.base.px(x - U.x0, y - U.y0);
          std::copy(b, b + 3, pre);
          // xc is the retouched colour, while pre stays the base colour, whose luma belongs with
          // the two blurs made from that same base.
          xc = (masks && F.contains(x, y)) ? sc.face.px(x - F.x0, y - F.y0) : pre;
        } else {
          linearAt(pic, x, y, gain, pre);
          xc = pre;
        }
        float faceMask = 0;
        if (masks && F.contains(x, y)) {
          float ml[3];
          masks->sample(masks->large, x + 0.5, Hp - y - 0.5, ml);
          faceMask = ml[0];
        }
        float pool = 0.8f;
        if (hasFace) {
          const double ex = x + 0.5 - poolCentre.x, ey = Hp - y - 0.5 - poolCentre.y;
          const double d = std::sqrt(ex * ex + ey * ey);
          const double t = std::clamp((d - r0p) / (r1p - r0p), 0.0, 1.0);
          // Equals 0.45 within 0.6 W of the centre and 1 from 2.6 W outwards; at 1.6 W it is
          // 0.725.
          pool = static_cast<float>(0.45 + 0.55 * t);
        }
        const float person = matte ? frame.person->px(x, y)[0] : 1.0f;
        Kernel::finishRoom(xc, luma(pre), halfSample(sc.fineY, x, y), halfSample(sc.midY, x, y), person, pool, faceMask,
                           q0, q1, cur);
        cur[0] *= white.r;
        cur[1] *= white.g;
        cur[2] *= white.b;
        const float mx = std::max({cur[0], cur[1], cur[2]}), mn = std::min({cur[0], cur[1], cur[2]});
        const float sat = mx > 1e-6f ? (mx - mn) / mx : 0.0f;
        const float y2 = luma(cur);
        // Dull colours gain more than vivid ones: at full strength a saturation of 0.2 gives k =
        // 1.048, and a fully saturated colour stays at 1. Greys do not change, as their channels
        // already equal their luma.
        const float k = 1 + vibrance * (1 - sat);
        std::uint8_t* o = dst + 4 * x;
        o[2] = toLevel(y2 + (cur[0] - y2) * k);
        o[1] = toLevel(y2 + (cur[1] - y2) * k);
        o[0] = toLevel(y2 + (cur[2] - y2) * k);
        o[3] = src[4 * x + 3];
      }
    }
  });
  return out;
}

}  // namespace tavo::Promo
