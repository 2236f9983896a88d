/*
 * Compresses a BGRA picture to JPEG bytes in memory, row by row, and can put them in a file.
 * encode() sets up libjpeg's error handling first, then the destination, the input description,
 * the defaults and the quality, in that order. A library error travels from onError by longjmp
 * back to encode(), which turns it into a JpegError.
 */
#include "platform/jpeg/jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

#include "platform/files/replace_file.h"

namespace tavo::jpeg {
namespace {

// libjpeg reports errors through a callback that must not return; it jumps back to encode().
struct ErrorManager {
    // Must stay the first member: onError casts the jpeg_error_mgr pointer back to the whole
    // ErrorManager.
    jpeg_error_mgr base;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void onError(j_common_ptr info) {
    auto* e = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, e->message);
    std::longjmp(e->back, 1);
}

void onMessage(j_common_ptr, int) {}

}  // namespace

std::string encode(const ImageView& picture, int quality) {
    validate(picture, "JPEG encoding");
    if (picture.format != PixelFormat::bgra8) throw ImageError("JPEG encoding: the picture is not BGRA");

    jpeg_compress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    // libjpeg's own error_exit would end the process.
    errors.base.error_exit = onError;
    errors.base.emit_message = onMessage;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Nothing with a destructor lives between setjmp and the jumps back to it.
    if (setjmp(errors.back)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        throw JpegError(std::string("JPEG encoding: ") + errors.message);
    }
    jpeg_create_compress(&info);
    // Given a null buffer and zero size, the library allocates the memory and grows it as needed.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRA;
    // The defaults depend on in_color_space, so they come after it, and before the quality, whose
    // tables they would reset.
    jpeg_set_defaults(&info);
    // Out-of-range values are clamped: 0 becomes 1 and 150 becomes 100.
    jpeg_set_quality(&info, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
    info.optimize_coding = TRUE;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.row(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

void write(const ImageView& picture, const std::filesystem::path& to, int quality) {
    files::replaceFile(to, encode(picture, quality));
}

}  // namespace tavo::jpeg
