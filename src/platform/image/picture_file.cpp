#include "platform/image/picture_file.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/files/replace_file.h"
#include "platform/image/cv_bridge.h"

namespace tavo {

void writePNG(const ImageView& bgra, const std::filesystem::path& path) {
    validate(bgra, "PNG");
    if (bgra.format != PixelFormat::bgra8) throw ImageError("PNG: expected a BGRA picture");
    // Cairo's ARGB32 is premultiplied BGRA in memory on little-endian machines: wrap the rows.
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, bgra.width);
    std::vector<unsigned char> rows(static_cast<std::size_t>(stride) * static_cast<std::size_t>(bgra.height));
    for (int y = 0; y < bgra.height; ++y)
        std::copy_n(bgra.row(y), bgra.width * 4, rows.data() + static_cast<std::ptrdiff_t>(stride) * y);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(rows.data(), CAIRO_FORMAT_ARGB32, bgra.width, bgra.height, stride);
    std::string png;
    auto append = [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, append, &png);
    cairo_surface_destroy(surface);
    try {
        if (status != CAIRO_STATUS_SUCCESS) throw ImageError("");
        files::replaceFile(path, png);
    } catch (const std::exception&) {
        throw ImageError("can't write " + path.string());
    }
}

void writeJPEG(const ImageView& bgra, const std::filesystem::path& path, double quality) {
    validate(bgra, "JPEG");
    if (bgra.format != PixelFormat::bgra8) throw ImageError("JPEG: expected a BGRA picture");
    cv::Mat bgr;
    cv::cvtColor(cvbridge::wrap(bgra), bgr, cv::COLOR_BGRA2BGR);
    std::vector<uchar> bytes;
    const int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    try {
        if (!cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, q})) throw ImageError("");
        files::replaceFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception&) {
        throw ImageError("can't write " + path.string());
    }
}

}  // namespace tavo
