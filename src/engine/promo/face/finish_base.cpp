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

Warp jawWarp(const FaceShape& face, double pull, double faceWidth, int width, int height) {
    Warp warp;
    const std::size_t n = face.contour.size();
    const Point L = face.contour[n / 4], R = face.contour[n - n / 4 - 1], C = face.contour[n / 2];
    const Point N = face.noseCentre(), u = face.up();
    auto toward = [&](Point from) {
        const double dx = N.x - from.x, dy = N.y - from.y, d = std::max(std::hypot(dx, dy), 1.0);
        return Point{pull * dx / d + 0.3 * pull * u.x, pull * dy / d + 0.3 * pull * u.y};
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
                   static_cast<float>(-0.5 * pull * u.x),
                   static_cast<float>(-0.5 * pull * u.y),
                   static_cast<float>(0.15 * faceWidth)};
    warp.box = pixelsOf(face.bounds().grown(0.3 * faceWidth, 0.3 * faceWidth), width, height);
    return warp;
}

// The base picture over the work box (not empty): exposed, and warped inside the warp box.
void exposeAndWarp(const ImageView& pic, const Box& work, const Warp& warp, float gain, Plane& base) {
    const int height = pic.height;
    const Box& warpBox = warp.box;
    const Kernel::Sculpt& sculpt = warp.sculpt;
    base.resize(work.w(), work.h(), 3);
    parallelPixelRows(work.h(), [&](int r0, int r1) {
        for (int y = work.y0 + r0; y < work.y0 + r1; ++y)
            for (int x = work.x0; x < work.x1; ++x) {
                float* b = base.px(x - work.x0, y - work.y0);
                if (warpBox.contains(x, y)) {
                    float sx, sy;
                    sculpt.source(x + 0.5f, static_cast<float>(height - y - 0.5), sx, sy);
                    sampleLinear(pic, sx, static_cast<float>(height) - sy, gain, b);
                } else {
                    linearAt(pic, x, y, gain, b);
                }
            }
    });
}

// Lumas of the base picture, reduced by two, into `lumas`: the picture's own half-size lumas
// (`plain`) exposed, and inside the work box those of the base.
void baseHalfLumas(const ImageView& pic, const Plane& plain, const Box& work, const Plane& base, float gain,
                   Plane& lumas) {
    const int width = pic.width, height = pic.height;
    const int halfWidth = (width + 1) / 2, halfHeight = (height + 1) / 2;
    lumas.resize(halfWidth, halfHeight, 1);
    parallelPixelRows(halfHeight, [&](int r0, int r1) {
        for (int y = r0; y < r1; ++y) {
            float* l = lumas.px(0, y);
            const float* p = plain.px(0, y);
            for (int x = 0; x < halfWidth; ++x) l[x] = p[x] * gain;
            // Where the base picture differs from the exposed picture (warped), its own lumas.
            const int rows = std::min(2 * y + 2, height) - 2 * y;
            if (2 * y + rows <= work.y0 || 2 * y >= work.y1) continue;
            auto mixed = [&](int x) {
                float sum = 0;
                int count = 0;
                for (int yy = 2 * y; yy < 2 * y + rows; ++yy)
                    for (int xx = 2 * x; xx < std::min(2 * x + 2, width); ++xx, ++count)
                        sum += work.contains(xx, yy) ? luma(base.px(xx - work.x0, yy - work.y0))
                                                     : lumaOfBGRA(pic.row(yy) + 4 * xx) * gain;
                l[x] = sum / count;
            };
            int x = work.x0 / 2;
            const int end = (work.x1 + 1) / 2;
            if (rows == 2 && 2 * y >= work.y0 && 2 * y + 2 <= work.y1) {
                // Whole pixel pairs inside the work box: four base pixels each, summed in the same order.
                for (; x < end && 2 * x < work.x0; ++x) mixed(x);
                const int inner = std::max(x, std::min(end, work.x1 / 2));
                const float* __restrict b0 = base.px(0, 2 * y - work.y0);
                const float* __restrict b1 = base.px(0, 2 * y + 1 - work.y0);
                for (; x < inner; ++x) {
                    const int i = 3 * (2 * x - work.x0);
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

// The half-size lumas' two blurs for a face `faceWidth` pixels wide: the fine one (given back)
// and the mid one in `buffers.midLumas`. The blurs are smooth, so they are made small and sampled back. The fine blur
// is often too narrow to change anything at half size: then it is the lumas.
const Plane& blurLumas(FrameBuffers& buffers, double faceWidth) {
    const double fineSigma = std::max(0.006 * faceWidth, 1.0) / 2;
    const bool fineBlurs = blurs(fineSigma);
    if (fineBlurs) blur(buffers.baseHalfLumas, buffers.fineLumas, fineSigma);
    const Plane& fineY = fineBlurs ? buffers.fineLumas : buffers.baseHalfLumas;
    blur(buffers.baseHalfLumas, buffers.midLumas, 0.02 * faceWidth / 2);
    return fineY;
}

}  // namespace tavo::Promo::Finishing
