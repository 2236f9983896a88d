#include "platform/image/image.h"

#include <cstring>
#include <limits>

namespace tavo {

int bytesPerPixel(PixelFormat format) { return format == PixelFormat::bgra8 ? 4 : 1; }

UnitRect flippedVertically(const UnitRect& r) { return {r.x, 1.0 - r.y - r.h, r.w, r.h}; }

void validate(const ImageView& view, const char* who) {
  if (view.width <= 0 || view.height <= 0)
    throw ImageError(std::string(who) + ": empty picture (" + std::to_string(view.width) + "x" +
                     std::to_string(view.height) + ")");
  if (view.data == nullptr) throw ImageError(std::string(who) + ": picture has no pixel data");
  if (view.format != PixelFormat::bgra8 && view.format != PixelFormat::gray8)
    throw ImageError(std::string(who) + ": unknown pixel format");
  if (view.stride < static_cast<std::ptrdiff_t>(view.width) * bytesPerPixel(view.format))
    throw ImageError(std::string(who) + ": row stride " + std::to_string(view.stride) +
                     " is shorter than a row of " + std::to_string(view.width) + " pixels");
}

Image::Image(int width, int height, PixelFormat format) : width_(width), height_(height), format_(format) {
  constexpr int kLimit = 1 << 15;  // far beyond any picture we handle; keeps sizes from overflowing
  if (width <= 0 || height <= 0 || width > kLimit || height > kLimit)
    throw ImageError("picture size " + std::to_string(width) + "x" + std::to_string(height) +
                     " is out of range");
  stride_ = static_cast<std::ptrdiff_t>(width) * bytesPerPixel(format);
  bytes_.assign(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height), 0);
}

Image Image::copyOf(const ImageView& view) {
  validate(view, "picture copy");
  Image out(view.width, view.height, view.format);
  for (int y = 0; y < view.height; ++y)
    std::memcpy(out.row(y), view.row(y), static_cast<std::size_t>(out.stride_));
  return out;
}

}  // namespace tavo
