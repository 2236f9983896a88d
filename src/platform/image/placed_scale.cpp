#include "platform/image/placed_scale.h"

#include <opencv2/imgproc.hpp>

#include "platform/image/cv_bridge.h"

namespace tavo::raster {

void placeScaled(const ImageView& src, Image& dst, const Placement& p) { placeScaled(src, dst, 0, dst.height(), p); }

void placeScaled(const ImageView& src, Image& dst, int firstRow, int rows, const Placement& p) {
    placeScaled(src, dst, 0, firstRow, dst.width(), rows, p);
}

void placeScaled(const ImageView& src, Image& dst, int x, int y, int w, int h, const Placement& p) {
    validate(src, "scale");
    if (src.format != PixelFormat::bgra8 || dst.format() != PixelFormat::bgra8 || dst.empty())
        throw ImageError("scale: expected BGRA pictures");
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > dst.width() || y + h > dst.height())
        throw ImageError("scale: band outside the picture");
    const cv::Mat in = cvbridge::wrap(src);
    cv::Mat out(h, w, CV_8UC4, dst.row(y) + 4 * static_cast<std::ptrdiff_t>(x), static_cast<std::size_t>(dst.stride()));
    // Pixel centres: a destination centre x + 0.5 comes from (x + 0.5 − dx) / scale in the source.
    const double k = p.scale;
    const double tx = p.dx + 0.5 * k - 0.5, ty = p.dy + 0.5 * k - 0.5;
    const cv::Matx23d m(k, 0, tx, 0, k, ty);
    cv::warpAffine(in, out, m, out.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 0));
}

}  // namespace tavo::raster
