// The pictures of a camera's MJPEG stream turned into BGRA, whole or reduced by 2, 4 or 8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/image/image.h"

namespace tavo::camera {

class MjpegDecoder {
public:
    // `reduction` (1, 2, 4 or 8): pictures come out at the width and height over it (rounded
    // up), by the JPEG's own reduced inverse transform, which skips much of a whole decode's
    // work (by 8 only each block's mean is left). Throws CameraError for another reduction or
    // when no decoder can be had.
    explicit MjpegDecoder(int reduction);
    ~MjpegDecoder();
    MjpegDecoder(const MjpegDecoder&) = delete;
    MjpegDecoder& operator=(const MjpegDecoder&) = delete;

    // Decodes one JPEG picture into `out` (resized to the picture); false for a broken picture.
    bool decode(const std::uint8_t* data, std::size_t size, Image& out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A decoder for each reduction, made when first asked for: the size a camera's pictures are
// wanted at changes with what shows them, and each JPEG picture stands alone, so any decoder
// can take any picture.
class MjpegDecoders {
public:
    // As MjpegDecoder::decode, reduced by `reduction` (1, 2, 4 or 8; another is taken as the
    // largest of those below it, as a camera takes it).
    bool decode(const std::uint8_t* data, std::size_t size, int reduction, Image& out);

private:
    std::unique_ptr<MjpegDecoder> byReduction_[4];  // 1, 2, 4, 8
};

}  // namespace tavo::camera
