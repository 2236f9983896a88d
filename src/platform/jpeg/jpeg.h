// JPEG pictures written for the user (covers), through libjpeg-turbo.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/image/image.h"

namespace tavo::jpeg {

class JpegError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Encodes an opaque BGRA8 picture as a baseline sRGB JPEG of `quality` (1 to 100; 4:2:0 chroma)
// and writes it whole to `to` through a private temporary file renamed over the destination, so
// an older picture is replaced only by a complete new one. Throws ImageError for an unusable
// picture, JpegError when encoding fails and files::FileError when the file cannot be written.
void write(const ImageView& picture, const std::filesystem::path& to, int quality);

// The encoded bytes only.
std::string encode(const ImageView& picture, int quality);

}  // namespace tavo::jpeg
