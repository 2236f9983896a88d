#include "platform/pixels/pixels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <libyuv/scale_argb.h>
#include <opencv2/imgproc.hpp>

#include "platform/processors/processors.h"

namespace tavo::pixels {

namespace {

// Whether libyuv's scaler takes a path that weighs its two interpolation taps by 127/128 in all
// (every level comes out 0.8 % dimmer): all but copies, vertical-only scaling and whole-number
// shrinks of the same parity both ways.
bool dimmedByInterpolation(const IntRect& from, int outWidth, int outHeight) {
    if (from.width == outWidth) return false;
    if (from.width % outWidth != 0 || from.height % outHeight != 0) return true;
    return (from.width / outWidth) % 2 != (from.height / outHeight) % 2;
}

constexpr double interpolationGain = 128.0 / 127.0;

}  // namespace

void scaleRows(const ImageView& source, IntRect from, int outWidth, int outHeight, int rowBegin, int rowEnd,
               std::uint8_t* out, std::ptrdiff_t outStride) {
    scaleArea(source, from, outWidth, outHeight, {0, rowBegin, outWidth, rowEnd - rowBegin}, out, outStride);
}

double scaleArea(const ImageView& source, IntRect from, int outWidth, int outHeight, IntRect clip, std::uint8_t* out,
                 std::ptrdiff_t outStride, bool exactLevels) {
    const int x0 = std::max(clip.x, 0), y0 = std::max(clip.y, 0);
    const int x1 = std::min(clip.x + clip.width, outWidth), y1 = std::min(clip.y + clip.height, outHeight);
    if (from.isEmpty() || x1 <= x0 || y1 <= y0) return 1;
    // libyuv's quarter-size shrink asserts that the vertical step is a multiple of four as
    // well: with any other whole even step, leave out a source column to take the general path.
    if (from.width == 4 * outWidth && from.height % outHeight == 0 && (from.height / outHeight) % 2 == 0 &&
        from.height != 4 * outHeight && from.width > 1)
        from.width -= 1;
    const std::uint8_t* src = source.data + source.stride * from.y + std::ptrdiff_t{4} * from.x;
    // libyuv writes the clipped area at its offset from the output's origin, which is `out`.
    libyuv::ARGBScaleClip(src, static_cast<int>(source.stride), from.width, from.height, out,
                          static_cast<int>(outStride), outWidth, outHeight, x0, y0, x1 - x0, y1 - y0,
                          libyuv::kFilterBilinear);
    if (!dimmedByInterpolation(from, outWidth, outHeight)) return 1;
    if (!exactLevels) return interpolationGain;
    applyGain(out + outStride * y0 + std::ptrdiff_t{4} * x0, outStride, x1 - x0, y1 - y0, interpolationGain);
    return 1;
}

void halveRows(const ImageView& source, IntRect from, int rowBegin, int rowEnd, std::uint8_t* out,
               std::ptrdiff_t outStride) {
    const int w = from.width / 2, h = from.height / 2;
    rowBegin = std::max(rowBegin, 0);
    rowEnd = std::min(rowEnd, h);
    if (w <= 0 || h <= 0 || rowEnd <= rowBegin) return;
    const std::uint8_t* src = source.data + source.stride * from.y + std::ptrdiff_t{4} * from.x;
    libyuv::ARGBScaleClip(src, static_cast<int>(source.stride), 2 * w, 2 * h, out, static_cast<int>(outStride), w, h, 0,
                          rowBegin, w, rowEnd - rowBegin, libyuv::kFilterBox);
}

void applyGain(std::uint8_t* area, std::ptrdiff_t stride, int width, int height, double gain) {
    // gain = 1 + k / 256, in 16-bit lanes so the loop vectorises.
    const auto k = static_cast<std::uint16_t>(std::clamp<long>(std::lround((gain - 1) * 256), 0, 256));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* __restrict row = area + stride * y;
        for (int i = 0; i < 4 * width; ++i) {
            const std::uint16_t v = row[i];
            const std::uint16_t out = static_cast<std::uint16_t>(v + ((v * k + 128) >> 8));
            row[i] = static_cast<std::uint8_t>(out < 255 ? out : 255);
        }
    }
}

void gaussianBlurMask(Image& mask, double sigma) {
    if (mask.empty() || sigma <= 0) return;
    cv::Mat m(mask.height(), mask.width(), CV_8UC1, mask.data(), static_cast<std::size_t>(mask.stride()));
    cv::GaussianBlur(m, m, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
}

int usableCores() { return processors::usable(); }

}  // namespace tavo::pixels
