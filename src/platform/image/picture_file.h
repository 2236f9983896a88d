// Pictures saved as files: PNG written through Cairo and read through libpng, JPEG through
// libjpeg-turbo. Both are written under a temporary name beside the destination and renamed when
// complete.
#pragma once

#include <filesystem>
#include <string>

#include "platform/image/image.h"

namespace tavo {

// A premultiplied BGRA picture as an sRGB PNG with alpha. Throws ImageError "can't write <path>".
void writePNG(const ImageView& bgra, const std::filesystem::path& path);

// An opaque BGRA picture as an sRGB JPEG; quality 0…1 (0.9 is libjpeg's 90). Throws ImageError
// "can't write <path>".
void writeJPEG(const ImageView& bgra, const std::filesystem::path& path, double quality);
// The bytes writeJPEG writes, kept in memory; empty when the picture cannot be compressed.
std::string encodeJPEG(const ImageView& bgra, double quality);
// Writes what encodeJPEG made to `path`, replacing an older file only once the new one is
// complete. Throws ImageError "can't write <path>", also for empty bytes (nothing compressed).
void writeJPEGBytes(const std::string& jpeg, const std::filesystem::path& path);

// A PNG or JPEG file as a premultiplied BGRA picture. The size is read from the file's header
// before anything is decoded, so a picture larger than `maxSide` on a side is refused without
// allocating it. Throws ImageError "<path>: <reason>" for a missing, unreadable or oversized file.
Image readPicture(const std::filesystem::path& path, int maxSide);

}  // namespace tavo
