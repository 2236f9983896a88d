// The pictures of a camera's MJPEG stream turned into BGRA, whole or at half size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/image/image.h"

namespace tavo::camera {

class MjpegDecoder {
public:
    // `halved`: pictures come out at half the width and height (rounded up), by the JPEG's own
    // reduced inverse transform, which skips much of a whole decode's work. Throws CameraError
    // when no decoder can be had.
    explicit MjpegDecoder(bool halved);
    ~MjpegDecoder();
    MjpegDecoder(const MjpegDecoder&) = delete;
    MjpegDecoder& operator=(const MjpegDecoder&) = delete;

    // Decodes one JPEG picture into `out` (resized to the picture); false for a broken picture.
    bool decode(const std::uint8_t* data, std::size_t size, Image& out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavo::camera
