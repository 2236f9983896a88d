/*
 * Writes BGRA pictures as PNG or JPEG and reads either format into premultiplied BGRA. Writing
 * encodes the whole file in memory first, and only a finished encoding goes to
 * `files::replaceFile`. Reading takes the size from the file's first bytes, checks it against the
 * caller's limit and makes a picture of that size; the decoder must then find the same size before
 * it fills the rows. Both decoders leave colours unmultiplied, and the last step of reading
 * multiplies them by alpha. Errors inside libjpeg and libpng return by longjmp and become a false
 * result.
 */
#include "platform/image/picture_file.h"

#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

// libjpeg's header expects FILE and size_t declared before it.
#include <jpeglib.h>

#include "platform/files/replace_file.h"

namespace tavo {

void writePNG(const ImageView& bgra, const std::filesystem::path& path) {
    validate(bgra, "PNG");
    if (bgra.format != PixelFormat::bgra8) throw ImageError("PNG: expected a BGRA picture");
    // Cairo's ARGB32 is premultiplied BGRA in memory on little-endian machines: wrap the rows.
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, bgra.width);
    // Cairo needs rows at the stride it names itself, while the view's stride may be anything from
    // a packed row up. The surface points into `rows` without copying, so `rows` has to live until
    // the surface is destroyed.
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
    // A failure to create the surface shows up here as well: Cairo then hands back an error
    // surface, whose status this call returns.
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, append, &png);
    cairo_surface_destroy(surface);
    try {
        // The empty message goes nowhere: the handler below catches this throw along with failures
        // of the file write, and gives both the same message with the path.
        if (status != CAIRO_STATUS_SUCCESS) throw ImageError("");
        files::replaceFile(path, png);
    } catch (const std::exception&) {
        throw ImageError("can't write " + path.string());
    }
}

namespace {

// libjpeg reports errors by calling error_exit, which must not return: it jumps back to the
// setjmp of the call that started the work. Only objects without destructors live between the
// two, so the jump leaves nothing behind.
struct JpegErrors {
    // Must stay the first member: libjpeg passes back a pointer to `manager`, and `jumpBack` casts
    // it to the whole struct to reach `back`.
    jpeg_error_mgr manager;
    std::jmp_buf back;

    static void jumpBack(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->back, 1); }
    // libjpeg's own handling, but for errors, which jump back.
    jpeg_error_mgr* handling() {
        jpeg_std_error(&manager);
        manager.error_exit = jumpBack;
        return &manager;
    }
};

// The JPEG of `bgra` at libjpeg quality `q` into `bytes` (allocated by libjpeg); false on failure.
bool compressJPEG(const ImageView& bgra, int q, unsigned char** bytes, unsigned long* size) {
    jpeg_compress_struct info;
    JpegErrors errors;
    info.err = errors.handling();
    // setjmp gives 0 on the direct call and 1 when `jumpBack` lands here, so it has to come before
    // the library calls whose errors it receives.
    if (setjmp(errors.back)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, bytes, size);
    info.image_width = static_cast<JDIMENSION>(bgra.width);
    info.image_height = static_cast<JDIMENSION>(bgra.height);
    info.input_components = 4;
    // As the colours are premultiplied, dropping alpha shows the picture as if laid over black:
    // half-transparent white, stored as 128, comes out mid-grey.
    info.in_color_space = JCS_EXT_BGRA;  // the fourth byte is passed over
    // libjpeg's defaults otherwise: 4:2:0, baseline, standard Huffman tables, the slow exact DCT.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, q, TRUE);
    jpeg_start_compress(&info, TRUE);
    // libjpeg advances `next_scanline` itself; `jpeg_finish_compress` treats a picture with rows
    // still missing as an error.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bgra.row(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

// Throws for an unusable or non-BGRA view, but a failed compression gives an empty string, which
// callers have to test for as `writeJPEGBytes` does.
std::string encodeJPEG(const ImageView& bgra, double quality) {
    validate(bgra, "JPEG");
    if (bgra.format != PixelFormat::bgra8) throw ImageError("JPEG: expected a BGRA picture");
    // Rounded, not cut: 0.29 * 100 lies just below 29 in binary and would be cut to 28. A quality
    // of 1.5 is clamped and gives 100.
    const int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    const bool made = compressJPEG(bgra, q, &bytes, &size);
    std::string jpeg = made && bytes ? std::string(reinterpret_cast<const char*>(bytes), size) : std::string();
    std::free(bytes);
    return jpeg;
}

void writeJPEGBytes(const std::string& jpeg, const std::filesystem::path& path) {
    // An empty string means the encoding failed; stopping here keeps an empty file from being put
    // at the path.
    if (jpeg.empty()) throw ImageError("can't write " + path.string());
    try {
        files::replaceFile(path, jpeg);
    } catch (const std::exception&) {
        throw ImageError("can't write " + path.string());
    }
}

void writeJPEG(const ImageView& bgra, const std::filesystem::path& path, double quality) {
    writeJPEGBytes(encodeJPEG(bgra, quality), path);
}

namespace {

struct Size2 {
    long width = 0, height = 0;
};

// The picture's size from a PNG's IHDR or a JPEG's first frame header; none for other files.
std::optional<Size2> headerSize(const std::string& b) {
    // Plain char may be signed, and without the casts a byte of 0x80 or more would spread its sign
    // over the result. Bytes 0x07 0x80 give 7 * 256 + 128 = 1920.
    const auto be16 = [&](std::size_t i) {
        return (static_cast<unsigned char>(b[i]) << 8) | static_cast<unsigned char>(b[i + 1]);
    };
    const auto be32 = [&](std::size_t i) { return (static_cast<long>(be16(i)) << 16) | be16(i + 2); };
    // The signature takes 8 bytes, the chunk length 4 and the type 4; width follows at 16 and
    // height at 20, hence the 24 bytes.
    if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && b.compare(12, 4, "IHDR") == 0)
        return Size2{be32(16), be32(20)};
    if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8) {
        std::size_t i = 2;
        // Goes from segment to segment, starting after the two-byte start marker. The furthest
        // byte read is `i + 8`, the low byte of the width, so the bound keeps reads inside the
        // string.
        while (i + 9 < b.size()) {
            if (static_cast<unsigned char>(b[i]) != 0xFF) return std::nullopt;
            const unsigned marker = static_cast<unsigned char>(b[i + 1]);
            // Extra 0xFF bytes may stand before a marker as filling; step over one and look again.
            if (marker == 0xFF) {
                ++i;
                continue;
            }
            const std::size_t length = static_cast<std::size_t>(be16(i + 2));
            // Three codes in this range do not start a frame: C4 defines Huffman tables, C8 is
            // reserved and CC sets up arithmetic coding.
            const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            // Marker, length and one byte of sample precision fill the first 5 bytes; the height
            // comes before the width.
            if (frame) return Size2{be16(i + 7), be16(i + 5)};
            // The length counts its own two bytes but not the marker's: a segment at 2 with length
            // 16 leads to 20. Even a length of 0 moves on by 2, so the loop ends.
            i += 2 + length;
        }
    }
    return std::nullopt;
}

// A JPEG's pixels as opaque BGRA; false when they cannot be decoded. Four-colour (CMYK) files,
// stored inverted as Adobe's programs write them, are mixed to BGR by their ink.
bool decodeJPEG(const std::string& file, Image& out) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = errors.handling();
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file.data()), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    const bool inks = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // libjpeg converts YCCK to CMYK but neither of them to RGB. Both outputs take four bytes a
    // pixel, so ink rows fit the BGRA picture and can be mixed in place afterwards.
    info.out_color_space = inks ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    // `out` was sized by `headerSize`; if libjpeg reads another size, its rows could run past the
    // buffer.
    if (static_cast<int>(info.output_width) != out.width() || static_cast<int>(info.output_height) != out.height()) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.row(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (inks)
        for (int y = 0; y < out.height(); ++y) {
            std::uint8_t* p = out.row(y);
            for (int x = 0; x < out.width(); ++x, p += 4) {
                const int c = p[0], m = p[1], yellow = p[2], k = p[3];
                // Stored inverted, 255 means no ink. With k = 200, an ink value of 255 leaves 200,
                // and 0 gives 200 - (255 * 200 >> 8) = 200 - 199 = 1; the shift approximates a
                // division by 255.
                auto channel = [k](int ink) { return static_cast<std::uint8_t>(k - ((255 - ink) * k >> 8)); };
                const std::uint8_t r = channel(c), g = channel(m), b = channel(yellow);
                p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
            }
        }
    return true;
}

struct PngSource {
    const std::string* file;
    // Bytes already handed to libpng; stays at or below the file's size, so the subtraction in the
    // read callback cannot wrap.
    std::size_t at = 0;
};

// A PNG's pixels as straight (not premultiplied) BGRA; false when they cannot be decoded or
// have 16 bits a channel. Palettes, grey and transparency chunks are expanded; gamma is left as
// stored.
bool decodePNG(const std::string& file, Image& out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    PngSource source{&file};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, [](png_structp p, png_bytep data, png_size_t length) {
        auto* s = static_cast<PngSource*>(png_get_io_ptr(p));
        if (s->file->size() - s->at < length) png_error(p, "truncated");
        std::copy_n(s->file->data() + s->at, length, reinterpret_cast<char*>(data));
        s->at += length;
    });
    // An error handler must not return to libpng, so this one jumps to the setjmp above. Warnings
    // are swallowed and decoding goes on.
    png_set_error_fn(
        png, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); }, [](png_structp, png_const_charp) {});
    png_read_info(png, info);
    const int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
    if (depth > 8 || static_cast<int>(png_get_image_width(png, info)) != out.width() ||
        static_cast<int>(png_get_image_height(png, info)) != out.height()) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_expand(png);  // palette to colour, grey below 8 bits to 8, transparency chunk to alpha
    // Palette pictures carry the colour bit and are already made RGB by the expansion, so this
    // concerns grey alone.
    if (!(type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    // A transparency chunk becomes an alpha channel in the expansion, so filler is added only when
    // neither source of alpha exists. A grey 100 then ends as 100, 100, 100, 255.
    if (!(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Brings the row size up to date with the conversions asked for above; the check below would
    // otherwise measure the stored row.
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(out.width()) * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(out.height()));
    for (int y = 0; y < out.height(); ++y) rows[static_cast<std::size_t>(y)] = out.row(y);
    png_read_image(png, rows.data());
    // Reads on to the end chunk, so a file cut off after its last pixel row is refused too.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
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
    // Decided from the header, before the rest of the file is read or any pixel memory is taken.
    if (size->width > maxSide || size->height > maxSide)
        throw ImageError(name + ": " + std::to_string(size->width) + " x " + std::to_string(size->height) +
                         " pixels is larger than " + std::to_string(maxSide) + " on a side");
    std::string file(head);
    // The iterators read the stream's buffer directly and ignore the fail state that a file
    // shorter than `head` has set; for such a file they add nothing.
    file.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Needs no clearing: a decoder that fails returns false, and the picture is dropped with
    // whatever it held.
    Image out = Image::uninitialised(static_cast<int>(size->width), static_cast<int>(size->height), PixelFormat::bgra8);
    const bool png = file.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
    if (!(png ? decodePNG(file, out) : decodeJPEG(file, out))) throw ImageError(name + ": not a readable picture");
    for (int y = 0; y < out.height(); ++y) {
        std::uint8_t* r = out.row(y);
        for (int x = 0; x < out.width(); ++x) {
            const unsigned a = r[4 * x + 3];
            // Adding 127 rounds to the nearest value: 101 at alpha 128 gives (12928 + 127) / 255 =
            // 51, where plain division gives 50. Alpha 255 leaves colours unchanged, so JPEG
            // pixels pass through as they are.
            for (int c = 0; c < 3; ++c) r[4 * x + c] = static_cast<std::uint8_t>((r[4 * x + c] * a + 127) / 255);
        }
    }
    return out;
}

}  // namespace tavo
