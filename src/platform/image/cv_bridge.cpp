/*
 * Carries pictures between the platform's types and OpenCV: views go in as Mats that borrow the
 * caller's pixels, and results come out as packed copies owning theirs.
 */
#include "platform/image/cv_bridge.h"

#include <cstring>

#include <opencv2/imgproc.hpp>

namespace tavo::cvbridge {

cv::Mat wrap(const ImageView& view) {
    const int type = view.format == PixelFormat::bgra8 ? CV_8UC4 : CV_8UC1;
    // OpenCV takes a mutable pointer but we never write through it.
    return cv::Mat(view.height, view.width, type, const_cast<std::uint8_t*>(view.data),
                   static_cast<std::size_t>(view.stride));
}

cv::Mat luma(const ImageView& view) {
    cv::Mat m = wrap(view);
    // The Mat still points into the caller's pixels here, so they must outlive it; the BGRA path
    // returns memory of its own.
    if (view.format == PixelFormat::gray8) return m;
    cv::Mat gray;
    cv::cvtColor(m, gray, cv::COLOR_BGRA2GRAY);
    return gray;
}

Image toImage(const cv::Mat& mat) {
    if (mat.depth() != CV_8U || (mat.channels() != 1 && mat.channels() != 4))
        throw ImageError("picture conversion: expected 8-bit gray or BGRA pixels");
    Image out(mat.cols, mat.rows, mat.channels() == 4 ? PixelFormat::bgra8 : PixelFormat::gray8);
    const std::size_t rowBytes = static_cast<std::size_t>(out.stride());
    // Row by row, since a Mat cut from a larger one has gaps between its rows.
    for (int y = 0; y < mat.rows; ++y) std::memcpy(out.row(y), mat.ptr(y), rowBytes);
    return out;
}

}  // namespace tavo::cvbridge
