#pragma once
// Pictures handed to the vision services: a borrowed view of pixel rows, and an owning picture.
// Rows run top to bottom; BGRA8 is premultiplied (Cairo's ARGB32 byte order); GRAY8 is one
// byte of luma per pixel.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavo {

class ImageError : public std::runtime_error {
 public:
  explicit ImageError(const std::string& message) : std::runtime_error(message) {}
};

enum class PixelFormat { bgra8, gray8 };

// Bytes per pixel of a format.
int bytesPerPixel(PixelFormat format);

// A rectangle in unit coordinates of a picture: origin at the top-left corner, y downwards.
struct UnitRect {
  double x = 0, y = 0, w = 0, h = 0;
  double maxX() const { return x + w; }
  double maxY() const { return y + h; }
  double area() const { return w * h; }
  bool operator==(const UnitRect&) const = default;
};

// The same rectangle with its y measured from the bottom edge upwards (and back: the flip is
// its own inverse).
UnitRect flippedVertically(const UnitRect& r);

// A point in pixels of a picture; which corner is the origin is stated where it is used.
struct PixelPoint {
  double x = 0, y = 0;
  bool operator==(const PixelPoint&) const = default;
};

// A borrowed picture. `stride` is the distance in bytes between the starts of two rows.
struct ImageView {
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;
  PixelFormat format = PixelFormat::bgra8;
  const std::uint8_t* data = nullptr;

  const std::uint8_t* row(int y) const { return data + stride * y; }
};

// Throws ImageError unless the view is usable: a positive size, data present and rows at least
// as long as a row of pixels. `who` names the caller in the message.
void validate(const ImageView& view, const char* who);

// An owning picture with tightly packed rows.
class Image {
 public:
  Image() = default;
  Image(int width, int height, PixelFormat format);  // zero-filled; throws ImageError on a bad size
  static Image copyOf(const ImageView& view);

  int width() const { return width_; }
  int height() const { return height_; }
  PixelFormat format() const { return format_; }
  std::ptrdiff_t stride() const { return stride_; }
  bool empty() const { return bytes_.empty(); }
  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::uint8_t* row(int y) { return bytes_.data() + stride_ * y; }
  const std::uint8_t* row(int y) const { return bytes_.data() + stride_ * y; }
  ImageView view() const { return {width_, height_, stride_, format_, bytes_.data()}; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::ptrdiff_t stride_ = 0;
  PixelFormat format_ = PixelFormat::bgra8;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace tavo
