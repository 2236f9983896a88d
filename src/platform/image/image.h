#pragma once
// Pictures handed to the vision services: a borrowed view of pixel rows, and an owning picture.
// Rows run top to bottom; BGRA8 is premultiplied (Cairo's ARGB32 byte order); GRAY8 is one
// byte of luma per pixel.

#include <cstddef>
#include <cstdint>
#include <memory>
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

// An owning picture with tightly packed rows. The pixel memory of a large picture goes back to a
// small shared store when the picture is dropped, and the next picture of the same size made
// with `uninitialised` takes it from there: a film's frames then reuse a few buffers instead of
// mapping (and having the system clear) fresh memory for every frame.
class Image {
public:
    Image() = default;
    Image(int width, int height, PixelFormat format);  // zero-filled; throws ImageError on a bad size
    // A picture whose pixels are left as they are, for callers that write every one of them.
    static Image uninitialised(int width, int height, PixelFormat format);
    static Image copyOf(const ImageView& view);
    // Frees the memory kept for later pictures: for a program that has just dropped pictures of
    // sizes it will not make again, which would otherwise hold their memory to its end.
    static void releaseKept();
    // Bytes kept for later pictures now.
    static std::size_t keptBytes();

    Image(const Image& other);
    Image& operator=(const Image& other);
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;
    ~Image() = default;

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }
    std::ptrdiff_t stride() const { return stride_; }
    bool empty() const { return size_ == 0; }
    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }
    std::uint8_t* row(int y) { return bytes_.get() + stride_ * y; }
    const std::uint8_t* row(int y) const { return bytes_.get() + stride_ * y; }
    ImageView view() const { return {width_, height_, stride_, format_, bytes_.get()}; }

private:
    // Hands the memory back to the shared store (or frees it).
    struct Release {
        Release() noexcept : size(0) {}
        explicit Release(std::size_t n) noexcept : size(n) {}
        std::size_t size;
        void operator()(std::uint8_t* p) const noexcept;
    };
    Image(int width, int height, PixelFormat format, bool zeroed);

    int width_ = 0;
    int height_ = 0;
    std::ptrdiff_t stride_ = 0;
    PixelFormat format_ = PixelFormat::bgra8;
    std::size_t size_ = 0;
    std::unique_ptr<std::uint8_t[], Release> bytes_;
};

}  // namespace tavo
