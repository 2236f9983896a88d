#include "engine/promo/face/finish_base.h"

#include <algorithm>
#include <cmath>

#include "engine/promo/face/finish_kernels.h"

namespace tavo::Promo::Finishing {

using Kernel::luma;

namespace {

void linearAt(const ImageView& pic, int x, int y, float gain, float* out) {
    const std::uint8_t* px = pic.row(y) + 4 * x;
    out[0] = toLinear(px[2]) * gain;
    out[1] = toLinear(px[1]) * gain;
    out[2] = toLinear(px[0]) * gain;
}

// Bilinear sample of the linear-light picture at rows-down pixel-edge coordinates, edges clamped.
void sampleLinear(const ImageView& pic, float x, float y, float gain, float* out) {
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

}  // namespace

Warp jawWarp(const FaceShape& face, double A, double W, int Wp, int Hp) {
    Warp warp;
    const std::size_t n = face.contour.size();
    const Point L = face.contour[n / 4], R = face.contour[n - n / 4 - 1], C = face.contour[n / 2];
    const Point N = face.noseCentre(), u = face.up();
    auto toward = [&](Point from) {
        const double dx = N.x - from.x, dy = N.y - from.y, d = std::max(std::hypot(dx, dy), 1.0);
        return Point{A * dx / d + 0.3 * A * u.x, A * dy / d + 0.3 * A * u.y};
    };
    const Point da = toward(L), db = toward(R);
    warp.sculpt = {static_cast<float>(L.x),
                   static_cast<float>(L.y),
                   static_cast<float>(da.x),
                   static_cast<float>(da.y),
                   static_cast<float>(R.x),
                   static_cast<float>(R.y),
                   static_cast<float>(db.x),
                   static_cast<float>(db.y),
                   static_cast<float>(C.x),
                   static_cast<float>(C.y),
                   static_cast<float>(-0.5 * A * u.x),
                   static_cast<float>(-0.5 * A * u.y),
                   static_cast<float>(0.15 * W)};
    warp.box = pixelsOf(face.bounds().grown(0.3 * W, 0.3 * W), Wp, Hp);
    return warp;
}

// The base picture over U (not empty): exposed, and warped inside the warp box.
void exposeAndWarp(const ImageView& pic, const Box& U, const Warp& warp, float gain, Plane& base) {
    const int Hp = pic.height;
    const Box& warpBox = warp.box;
    const Kernel::Sculpt& sculpt = warp.sculpt;
    base.resize(U.w(), U.h(), 3);
    parallelPixelRows(U.h(), [&](int r0, int r1) {
        for (int y = U.y0 + r0; y < U.y0 + r1; ++y)
            for (int x = U.x0; x < U.x1; ++x) {
                float* b = base.px(x - U.x0, y - U.y0);
                if (warpBox.contains(x, y)) {
                    float sx, sy;
                    sculpt.source(x + 0.5f, static_cast<float>(Hp - y - 0.5), sx, sy);
                    sampleLinear(pic, sx, static_cast<float>(Hp) - sy, gain, b);
                } else {
                    linearAt(pic, x, y, gain, b);
                }
            }
    });
}

// Lumas of the base picture, reduced by two, into `lumaFull`: the picture's own half-size lumas
// (`plain`) exposed, and inside U those of the base.
void baseHalfLumas(const ImageView& pic, const Plane& plain, const Box& U, const Plane& base, float gain,
                   Plane& lumaFull) {
    const int Wp = pic.width, Hp = pic.height;
    const int hw = (Wp + 1) / 2, hh = (Hp + 1) / 2;
    lumaFull.resize(hw, hh, 1);
    parallelPixelRows(hh, [&](int r0, int r1) {
        for (int y = r0; y < r1; ++y) {
            float* l = lumaFull.px(0, y);
            const float* p = plain.px(0, y);
            for (int x = 0; x < hw; ++x) l[x] = p[x] * gain;
            // Where the base picture differs from the exposed picture (warped), its own lumas.
            const int rows = std::min(2 * y + 2, Hp) - 2 * y;
            if (2 * y + rows <= U.y0 || 2 * y >= U.y1) continue;
            auto mixed = [&](int x) {
                float sum = 0;
                int count = 0;
                for (int yy = 2 * y; yy < 2 * y + rows; ++yy)
                    for (int xx = 2 * x; xx < std::min(2 * x + 2, Wp); ++xx, ++count)
                        sum += U.contains(xx, yy) ? luma(base.px(xx - U.x0, yy - U.y0))
                                                  : lumaOfBGRA(pic.row(yy) + 4 * xx) * gain;
                l[x] = sum / count;
            };
            int x = U.x0 / 2;
            const int end = (U.x1 + 1) / 2;
            if (rows == 2 && 2 * y >= U.y0 && 2 * y + 2 <= U.y1) {
                // Whole pixel pairs inside U: four base pixels each, summed in the same order.
                for (; x < end && 2 * x < U.x0; ++x) mixed(x);
                const int inner = std::max(x, std::min(end, U.x1 / 2));
                const float* __restrict b0 = base.px(0, 2 * y - U.y0);
                const float* __restrict b1 = base.px(0, 2 * y + 1 - U.y0);
                for (; x < inner; ++x) {
                    const int i = 3 * (2 * x - U.x0);
                    float sum = 0;
                    sum += luma(b0 + i);
                    sum += luma(b0 + i + 3);
                    sum += luma(b1 + i);
                    sum += luma(b1 + i + 3);
                    l[x] = sum / 4;
                }
            }
            for (; x < end; ++x) mixed(x);
        }
    });
}

// The half-size lumas' two blurs for a face W pixels wide: the fine one (given back) and the mid
// one in `sc.midY`. The blurs are smooth, so they are made small and sampled back. The fine blur
// is often too narrow to change anything at half size: then it is the lumas.
const Plane& blurLumas(Scratch& sc, double W) {
    const double fineSigma = std::max(0.006 * W, 1.0) / 2;
    const bool fineBlurs = blurs(fineSigma);
    if (fineBlurs) blur(sc.lumaFull, sc.fineY, fineSigma);
    const Plane& fineY = fineBlurs ? sc.fineY : sc.lumaFull;
    blur(sc.lumaFull, sc.midY, 0.02 * W / 2);
    return fineY;
}

}  // namespace tavo::Promo::Finishing
