#include "platform/image/picture_file.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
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

namespace {

struct Size2 {
    long width = 0, height = 0;
};

// The picture's size from a PNG's IHDR or a JPEG's first frame header; none for other files.
std::optional<Size2> headerSize(const std::string& b) {
    const auto be16 = [&](std::size_t i) {
        return (static_cast<unsigned char>(b[i]) << 8) | static_cast<unsigned char>(b[i + 1]);
    };
    const auto be32 = [&](std::size_t i) { return (static_cast<long>(be16(i)) << 16) | be16(i + 2); };
    if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && b.compare(12, 4, "IHDR") == 0)
        return Size2{be32(16), be32(20)};
    if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8) {
        std::size_t i = 2;
        while (i + 9 < b.size()) {
            if (static_cast<unsigned char>(b[i]) != 0xFF) return std::nullopt;
            const unsigned marker = static_cast<unsigned char>(b[i + 1]);
            if (marker == 0xFF) {
                ++i;
                continue;
            }
            const std::size_t length = static_cast<std::size_t>(be16(i + 2));
            const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (frame) return Size2{be16(i + 7), be16(i + 5)};
            i += 2 + length;
        }
    }
    return std::nullopt;
}

}  // namespace

Image readPicture(const std::filesystem::path& path, int maxSide) {
    const std::string name = path.string();
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ImageError(name + ": can't be opened");
    // Headers of both formats lie well within the first 256 KB.
    std::string head(256 * 1024, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    const std::optional<Size2> size = headerSize(head);
    if (!size) throw ImageError(name + ": not a PNG or JPEG picture");
    if (size->width <= 0 || size->height <= 0) throw ImageError(name + ": not a readable picture");
    if (size->width > maxSide || size->height > maxSide)
        throw ImageError(name + ": " + std::to_string(size->width) + " x " + std::to_string(size->height) +
                         " pixels is larger than " + std::to_string(maxSide) + " on a side");
    cv::Mat mat = cv::imread(name, cv::IMREAD_UNCHANGED);
    if (mat.empty() || mat.depth() != CV_8U) throw ImageError(name + ": not a readable picture");
    cv::Mat bgra;
    if (mat.channels() == 1)
        cv::cvtColor(mat, bgra, cv::COLOR_GRAY2BGRA);
    else if (mat.channels() == 3)
        cv::cvtColor(mat, bgra, cv::COLOR_BGR2BGRA);
    else if (mat.channels() == 4)
        bgra = mat;
    else
        throw ImageError(name + ": not a readable picture");
    Image out = cvbridge::toImage(bgra);
    for (int y = 0; y < out.height(); ++y) {
        std::uint8_t* r = out.row(y);
        for (int x = 0; x < out.width(); ++x) {
            const unsigned a = r[4 * x + 3];
            for (int c = 0; c < 3; ++c) r[4 * x + c] = static_cast<std::uint8_t>((r[4 * x + c] * a + 127) / 255);
        }
    }
    return out;
}

}  // namespace tavo
