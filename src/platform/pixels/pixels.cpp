#include "platform/pixels/pixels.h"

#include <sched.h>

#include <algorithm>
#include <cstdint>

#include <libyuv/scale_argb.h>
#include <opencv2/imgproc.hpp>

namespace tavo::pixels {

void scaleRows(const ImageView& source, IntRect from, int outWidth, int outHeight, int rowBegin, int rowEnd,
               std::uint8_t* out, std::ptrdiff_t outStride) {
    scaleArea(source, from, outWidth, outHeight, {0, rowBegin, outWidth, rowEnd - rowBegin}, out, outStride);
}

void scaleArea(const ImageView& source, IntRect from, int outWidth, int outHeight, IntRect clip, std::uint8_t* out,
               std::ptrdiff_t outStride) {
    const int x0 = std::max(clip.x, 0), y0 = std::max(clip.y, 0);
    const int x1 = std::min(clip.x + clip.width, outWidth), y1 = std::min(clip.y + clip.height, outHeight);
    if (from.isEmpty() || x1 <= x0 || y1 <= y0) return;
    const std::uint8_t* src = source.data + source.stride * from.y + std::ptrdiff_t{4} * from.x;
    // libyuv writes the clipped area at its offset from the output's origin, which is `out`.
    libyuv::ARGBScaleClip(src, static_cast<int>(source.stride), from.width, from.height, out,
                          static_cast<int>(outStride), outWidth, outHeight, x0, y0, x1 - x0, y1 - y0,
                          libyuv::kFilterBox);
}

void gaussianBlurMask(Image& mask, double sigma) {
    if (mask.empty() || sigma <= 0) return;
    cv::Mat m(mask.height(), mask.width(), CV_8UC1, mask.data(), static_cast<std::size_t>(mask.stride()));
    cv::GaussianBlur(m, m, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
}

int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

}  // namespace tavo::pixels
