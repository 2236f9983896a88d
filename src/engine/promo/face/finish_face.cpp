#include "engine/promo/face/finish_face.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "engine/promo/face/finish_kernels.h"

namespace tavo::Promo::Finishing {

using Kernel::Vec4;

namespace {

// Per column of a box: the two values of a mask's row it is read at (indices into the row,
// channels counted) and the weight of the second.
struct MaskColumns {
    std::vector<int> left, right;
    std::vector<float> secondWeight;
};
MaskColumns maskColumns(const Box& box, const Masks& masks) {
    const std::size_t n = static_cast<std::size_t>(box.w());
    MaskColumns c{std::vector<int>(n), std::vector<int>(n), std::vector<float>(n)};
    for (std::size_t i = 0; i < n; ++i) {
        const int pictureX = box.x0 + static_cast<int>(i);
        const Lerp at = lerpAt(static_cast<float>((pictureX + 0.5 - masks.region.x) * masks.scale), masks.small.width);
        c.left[i] = 3 * at.a, c.right[i] = 3 * at.b, c.secondWeight[i] = at.t;
    }
    return c;
}

// The eight channels the face kernel reads, each as a plane `n` wide in `out`, from the three
// masks' rows blended for a picture row.
void sampleMaskRow(const float* smallRow, const float* mediumRow, const float* largeRow, const MaskColumns& columns,
                   std::size_t n, float* out) {
    const int* left = columns.left.data();
    const int* right = columns.right.data();
    const float* weights = columns.secondWeight.data();
    const float* planes[8] = {smallRow, smallRow, smallRow, mediumRow, mediumRow, mediumRow, largeRow, largeRow};
    for (int k = 0; k < 8; ++k) {
        const float* __restrict p = planes[k] + k % 3;
        float* __restrict o = out + k * n;
        for (std::size_t i = 0; i < n; ++i) {
            const float va = p[left[i]], vb = p[right[i]];
            o[i] = va + (vb - va) * weights[i];
        }
    }
}

// The pixels of a sampled row from the first to the last inside some region, as [first, end):
// outside every region the finish changes nothing.
std::pair<int, int> regionSpan(const float* sampled, std::size_t n) {
    int first = static_cast<int>(n), last = -1;
    for (std::size_t i = 0; i < n; ++i)
        if (sampled[i] != 0 || sampled[n + i] != 0 || sampled[3 * n + i] != 0 || sampled[4 * n + i] != 0 ||
            sampled[5 * n + i] != 0 || sampled[6 * n + i] != 0) {
            first = std::min(first, static_cast<int>(i));
            last = static_cast<int>(i);
        }
    return {first, std::max(first, last + 1)};
}

}  // namespace

MaskSamples::MaskSamples(const Masks& masks, int width, int height, std::vector<float> storage)
    : box(pixelsOf(masks.region, width, height)), v(std::move(storage)) {
    if (box.empty()) {
        v.clear();
        return;
    }
    const std::size_t n = static_cast<std::size_t>(box.w());
    v.resize(n * 8 * box.h());
    lo.resize(box.h());
    hi.resize(box.h());
    const MaskColumns columns = maskColumns(box, masks);
    const int maskWidth = masks.small.width, maskHeight = masks.small.height;
    parallelPixelRows(box.h(), [&](int r0, int r1) {
        const std::size_t maskLen = static_cast<std::size_t>(maskWidth) * 3;
        std::vector<float> rows(3 * maskLen);
        float* smallRow = rows.data();
        float* mediumRow = smallRow + maskLen;
        float* largeRow = mediumRow + maskLen;
        for (int y = r0; y < r1; ++y) {
            const int pictureY = box.y0 + y;
            const Lerp maskRow = lerpAt(
                static_cast<float>(maskHeight - (height - pictureY - 0.5 - masks.region.y) * masks.scale), maskHeight);
            down(masks.small, maskRow, smallRow);
            down(masks.medium, maskRow, mediumRow);
            down(masks.large, maskRow, largeRow);
            float* out = v.data() + static_cast<std::size_t>(y) * 8 * n;
            sampleMaskRow(smallRow, mediumRow, largeRow, columns, n, out);
            std::tie(lo[y], hi[y]) = regionSpan(out, n);
        }
    });
}

namespace {

// The base reduced by `reduction` in each direction into `low` (lowWidth × lowHeight): each
// pixel the mean of those it covers.
void reduceBase(const Plane& base, const Box& work, int reduction, int lowWidth, int lowHeight, Plane& low) {
    low.resize(lowWidth, lowHeight, 3);
    parallelPixelRows(lowHeight, [&](int r0, int r1) {
        for (int y = r0; y < r1; ++y)
            for (int x = 0; x < lowWidth; ++x) {
                float sum[3] = {0, 0, 0};
                int n = 0;
                for (int yy = y * reduction; yy < std::min((y + 1) * reduction, work.h()); ++yy)
                    for (int xx = x * reduction; xx < std::min((x + 1) * reduction, work.w()); ++xx, ++n) {
                        const float* b = base.px(xx, yy);
                        sum[0] += b[0], sum[1] += b[1], sum[2] += b[2];
                    }
                float* o = low.px(x, y);
                for (int k = 0; k < 3; ++k) o[k] = sum[k] / n;
            }
    });
}

// The face kernel's four vectors: the look's strengths, and the face's tone, level and under-eye
// lift (from its light, or typical values) carried through the exposure.
struct FaceParams {
    Vec4 p0, p1, p2, p3;
};
FaceParams faceParams(const FinishLook& look, const std::optional<FaceLight>& light, double ev, double faceStrength,
                      const Shade& shade) {
    const double m = std::exp2(ev / 2.2);
    Point tone{-0.07 * m, 0.09 * m};
    double level = 0.45 * m, lift = 0;
    if (light) {
        tone = {light->tone.x * m, light->tone.y * m};
        level = light->level * m;
        const double ue = light->underEyes;
        if (ue < 0.97) lift = std::min(2.2 * std::log2(1 / std::max(ue, 1e-6)) * look.underEyes, 0.45);
    }
    const Vec4 p0{float(look.skin), float(look.tone), float(faceStrength), float(level)};
    const Vec4 p1{float(tone.x), float(tone.y), float(lift), float(look.matte)};
    const Vec4 p2{float(look.key), float(look.sculpt), float(look.jaw), float(look.groom)};
    const Vec4 p3{float(shade.amount), 0, 0, 0};
    return {p0, p1, p2, p3};
}

// Per column of the face box: the two values the reduced planes' and the half-size lumas' rows
// are read at (indices into the rows, channels counted) and the weight of the second.
struct FaceColumns {
    std::vector<int> across;
    std::vector<float> weights;
    const int* lowLeft;
    const int* lowRight;
    const int* halfLeft;
    const int* halfRight;
    const float* lowWeight;
    const float* halfWeight;
};
// `faceInWork` is the face box inside the work box, `reduction` that of the `lowWidth`-wide
// reduced planes, `halfWidth` the width of the half-size lumas.
FaceColumns faceColumns(const Box& faceInWork, const Box& work, int reduction, int lowWidth, int halfWidth) {
    FaceColumns c;
    const std::size_t n = static_cast<std::size_t>(faceInWork.w());
    c.across.resize(4 * n);
    c.weights.resize(2 * n);
    int* lowLeft = c.across.data();
    int* lowRight = lowLeft + n;
    int* halfLeft = lowRight + n;
    int* halfRight = halfLeft + n;
    float* lowWeight = c.weights.data();
    float* halfWeight = lowWeight + n;
    for (std::size_t i = 0; i < n; ++i) {
        const int gx = faceInWork.x0 + static_cast<int>(i) + work.x0;
        const Lerp l = lerpAt((faceInWork.x0 + static_cast<int>(i) + 0.5f) / reduction, lowWidth);
        const Lerp h = lerpAt((gx + 0.5f) / 2, halfWidth);
        lowLeft[i] = 3 * l.a, lowRight[i] = 3 * l.b, lowWeight[i] = l.t;
        halfLeft[i] = h.a, halfRight[i] = h.b, halfWeight[i] = h.t;
    }
    c.lowLeft = lowLeft, c.lowRight = lowRight, c.halfLeft = halfLeft, c.halfRight = halfRight, c.lowWeight = lowWeight,
    c.halfWeight = halfWeight;
    return c;
}

// What the face kernel reads for the rows of the face box.
struct FaceRows {
    const ImageView& pic;
    const Plane& base;       // the exposed and warped picture over the work box
    const Plane& smooth;     // the edge-keeping blur of the reduced base
    const Plane& low;        // the mid blur of the reduced base
    const Plane& fineLumas;  // the fine blur of the half-size lumas
    const MaskSamples& samples;
    const Plane* person;
    const MatteFit* personFit;
    const FaceColumns& columns;
    Box work, faceInWork;  // the face box, inside the work box
    int reduction, lowWidth, lowHeight, halfHeight;
    FaceParams params;
};

// One channel of a plane's blended row stretched across columns [lo, hi) into `out`.
__attribute__((always_inline)) inline void stretch(const float* __restrict v, int k, const int* __restrict a,
                                                   const int* __restrict b, const float* __restrict t, int lo, int hi,
                                                   float* __restrict out) {
    for (int i = lo; i < hi; ++i) {
        const float va = v[a[i] + k], vb = v[b[i] + k];
        out[i - lo] = va + (vb - va) * t[i];
    }
}

// The face kernel's planar inputs for pixels [lo, hi) of row y of the face box, into `in` (19
// planes of the box's width): the base picture's colour (0-2), its edge-keeping blur (3-5), the
// fine blur of the lumas (6), the mid blur (7-9), the mask samples (10-17) and the person matte
// (18). `vSmooth` and `vMid` take a reduced row each, `fitLuma` the span's lumas for a matte made
// row by row.
__attribute__((always_inline)) inline void gatherFaceRow(const FaceRows& job, int y, int lo, int hi,
                                                         const float* baseRow, float* vSmooth, float* vMid,
                                                         float* fitLuma, float* __restrict in) {
    const ImageView& pic = job.pic;
    const Plane& smooth = job.smooth;
    const Plane& low = job.low;
    const Plane& fineLumas = job.fineLumas;
    const MaskSamples* samples = &job.samples;
    const MatteFit* personFit = job.personFit;
    const Box work = job.work, faceInWork = job.faceInWork;
    const int reduction = job.reduction, lowHeight = job.lowHeight, halfHeight = job.halfHeight;
    const int *lowLeft = job.columns.lowLeft, *lowRight = job.columns.lowRight, *halfLeft = job.columns.halfLeft,
              *halfRight = job.columns.halfRight;
    const float *lowWeight = job.columns.lowWeight, *halfWeight = job.columns.halfWeight;
    const std::size_t n = static_cast<std::size_t>(faceInWork.w());
    const int gy = y + work.y0;
    const int span = hi - lo;
    const Lerp lowRow = lerpAt((y + 0.5f) / reduction, lowHeight);
    const Lerp halfRow = lerpAt((gy + 0.5f) / 2, halfHeight);
    down(smooth, lowRow, vSmooth);
    down(low, lowRow, vMid);
    const float* __restrict b = baseRow;
    for (int i = 0; i < span; ++i) {
        in[i] = b[3 * (lo + i)];
        in[n + i] = b[3 * (lo + i) + 1];
        in[2 * n + i] = b[3 * (lo + i) + 2];
    }
    for (int k = 0; k < 3; ++k) {
        stretch(vSmooth, k, lowLeft, lowRight, lowWeight, lo, hi, in + (3 + k) * n);
        stretch(vMid, k, lowLeft, lowRight, lowWeight, lo, hi, in + (7 + k) * n);
    }
    const float* sampled = samples->row(y - faceInWork.y0);
    for (int k = 0; k < 8; ++k) std::copy(sampled + k * n + lo, sampled + k * n + hi, in + (10 + k) * n);
    {
        const float* __restrict f0 = fineLumas.px(0, halfRow.a);
        const float* __restrict f1 = fineLumas.px(0, halfRow.b);
        const float ty = halfRow.t;
        float* __restrict o = in + 6 * n;
        for (int i = lo; i < hi; ++i) {
            const int a = halfLeft[i], c = halfRight[i];
            const float t = halfWeight[i];
            const float top = f0[a] + (f0[c] - f0[a]) * t, bottom = f1[a] + (f1[c] - f1[a]) * t;
            o[i - lo] = top + (bottom - top) * ty;
        }
    }
    float* __restrict person = in + 18 * n;
    if (personFit) {  // the matte over the span's columns, from their own luma
        const std::uint8_t* src = pic.row(gy);
        lumasOfBGRA(span, src + 4 * (faceInWork.x0 + lo + work.x0), fitLuma);
        personFit->row(gy, faceInWork.x0 + lo + work.x0, faceInWork.x0 + hi + work.x0, fitLuma, person);
    } else if (job.person) {
        const float* p = job.person->px(faceInWork.x0 + lo + work.x0, gy);
        std::copy(p, p + span, person);
    } else {
        std::fill(person, person + span, 1.0f);
    }
}

// The face kernel over each row of the face box, into `face` (the finished pixels) and
// `faceAmount` (how much of the face finish each pixel has), both of the box's size.
void finishFaceRows(const FaceRows& job, Plane& face, Plane& faceAmount) {
    const Plane& base = job.base;
    const MaskSamples* samples = &job.samples;
    const MatteFit* personFit = job.personFit;
    const Box faceInWork = job.faceInWork;
    const int lowWidth = job.lowWidth;
    const Vec4 p0 = job.params.p0, p1 = job.params.p1, p2 = job.params.p2, p3 = job.params.p3;
    const std::size_t n = static_cast<std::size_t>(faceInWork.w());
    face.resize(faceInWork.w(), faceInWork.h(), 3);
    faceAmount.resize(faceInWork.w(), faceInWork.h(), 1);
    const Kernel::FaceGains gains(p1, p2);
    parallelPixelRows(faceInWork.h(), [&](int r0, int r1) {
        std::vector<float> fitLuma, fitRow;
        if (personFit) {
            fitLuma.resize(n);
            fitRow.resize(n);
        }
        // The row's pixels from the first to the last inside some region, as planar arrays
        // for the kernel.
        std::vector<float> planar(n * 19), done(n * 3);
        const std::size_t lowLen = static_cast<std::size_t>(lowWidth) * 3;
        std::vector<float> rows(2 * lowLen);
        float* vSmooth = rows.data();
        float* vMid = vSmooth + lowLen;
        for (int y = faceInWork.y0 + r0; y < faceInWork.y0 + r1; ++y) {
            float* outRow = face.px(0, y - faceInWork.y0);
            float* maskOut = faceAmount.px(0, y - faceInWork.y0);
            const float* baseRow = base.px(faceInWork.x0, y);
            // Outside every region the finish changes nothing; inside the span from the first
            // to the last pixel in some region, a pixel outside them all comes through the
            // kernel unchanged.
            const int lo = samples->lo[y - faceInWork.y0], hi = samples->hi[y - faceInWork.y0];
            const int span = hi - lo;
            std::copy(baseRow, baseRow + 3 * lo, outRow);
            std::copy(baseRow + 3 * hi, baseRow + 3 * n, outRow + 3 * hi);
            std::fill(maskOut, maskOut + lo, 0.0f);
            std::fill(maskOut + hi, maskOut + n, 0.0f);
            if (span == 0) continue;

            float* __restrict in = planar.data();
            gatherFaceRow(job, y, lo, hi, baseRow, vSmooth, vMid, fitLuma.data(), in);
            std::copy(in + 16 * n, in + 16 * n + span, maskOut + lo);
            Kernel::finishFaceRow(span, gains, in, n, p0, p1, p2, p3, done.data());
            const float* __restrict dr = done.data();
            float* __restrict o = outRow + 3 * lo;
            for (int i = 0; i < span; ++i) {
                o[3 * i] = dr[i];
                o[3 * i + 1] = dr[n + i];
                o[3 * i + 2] = dr[2 * n + i];
            }
        }
    });
}

}  // namespace

void finishFace(const ImageView& pic, const FinishFrame& frame, const MatteFit* personFit, const FinishLook& look,
                const MaskSamples& samples, const Box& faceBox, const Box& work, const Plane& fineLumas,
                double faceWidth, double ev, double faceStrength, const Shade& shade, FrameBuffers& buffers) {
    const int halfWidth = (pic.width + 1) / 2, halfHeight = (pic.height + 1) / 2;
    const int reduction = std::max(1, static_cast<int>(std::lround(faceWidth / 120)));
    const int lowWidth = (work.w() + reduction - 1) / reduction, lowHeight = (work.h() + reduction - 1) / reduction;
    Plane& low = buffers.low;  // the reduced base first, then its mid blur
    reduceBase(buffers.base, work, reduction, lowWidth, lowHeight, low);
    const Box faceInWork{faceBox.x0 - work.x0, faceBox.y0 - work.y0, faceBox.x1 - work.x0, faceBox.y1 - work.y0};
    // The edge-keeping blur only over the reduced pixels the face box reads (its first and last
    // columns and rows read the furthest).
    const Lerp firstCol = lerpAt((faceInWork.x0 + 0.5f) / reduction, lowWidth),
               lastCol = lerpAt((faceInWork.x1 - 1 + 0.5f) / reduction, lowWidth);
    const Lerp firstRow = lerpAt((faceInWork.y0 + 0.5f) / reduction, lowHeight),
               lastRow = lerpAt((faceInWork.y1 - 1 + 0.5f) / reduction, lowHeight);
    buffers.smooth.resize(lowWidth, lowHeight, 3);
    Kernel::bilateral(low, buffers.smooth, firstCol.a, firstRow.a, lastCol.b + 1, lastRow.b + 1,
                      static_cast<float>(0.04 * faceWidth / reduction), 0.2f);
    blur(low, 0.02 * faceWidth / reduction);  // now the mid blur

    const FaceParams params = faceParams(look, frame.light, ev, faceStrength, shade);
    const FaceColumns columns = faceColumns(faceInWork, work, reduction, lowWidth, halfWidth);
    finishFaceRows({pic, buffers.base, buffers.smooth, low, fineLumas, samples, frame.person, personFit, columns, work,
                    faceInWork, reduction, lowWidth, lowHeight, halfHeight, params},
                   buffers.face, buffers.faceAmount);
}

}  // namespace tavo::Promo::Finishing
