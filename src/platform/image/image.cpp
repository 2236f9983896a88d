/*
 * Checks borrowed views, and makes, copies and moves owning pictures whose pixel memory passes
 * through one process-wide store. Making or copying a picture takes a buffer from the store, and
 * the deleter of its `unique_ptr` gives the buffer back together with its size, by which a later
 * request is matched. A mutex guards the store, so pictures may be made and dropped on different
 * threads; a single Image has no lock of its own.
 */
#include "platform/image/image.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

namespace tavo {

int bytesPerPixel(PixelFormat format) { return format == PixelFormat::bgra8 ? 4 : 1; }

// A box at y 0.1 with height 0.2 gets 1 - 0.1 - 0.2 = 0.7, the distance of its lower edge from the
// bottom.
UnitRect flippedVertically(const UnitRect& r) { return {r.x, 1.0 - r.y - r.h, r.w, r.h}; }

void validate(const ImageView& view, const char* who) {
    if (view.width <= 0 || view.height <= 0)
        throw ImageError(std::string(who) + ": empty picture (" + std::to_string(view.width) + "x" +
                         std::to_string(view.height) + ")");
    if (view.data == nullptr) throw ImageError(std::string(who) + ": picture has no pixel data");
    if (view.format != PixelFormat::bgra8 && view.format != PixelFormat::gray8)
        throw ImageError(std::string(who) + ": unknown pixel format");
    // The width is widened before multiplying, so a huge one cannot overflow int. A negative
    // stride, as for rows stored bottom-up, fails here too.
    if (view.stride < static_cast<std::ptrdiff_t>(view.width) * bytesPerPixel(view.format))
        throw ImageError(std::string(who) + ": row stride " + std::to_string(view.stride) +
                         " is shorter than a row of " + std::to_string(view.width) + " pixels");
}

namespace {

// Freed picture memory kept for the next picture of the same size. Only large buffers are kept
// (small ones cost little to get afresh) and only a few, so an idle program holds little.
class BufferStore {
public:
    // 1 MiB: a 512 x 512 BGRA picture (1,048,576 bytes) is just large enough to be kept, while the
    // same size in grey is freed at once.
    static constexpr std::size_t kSmallest = std::size_t{1} << 20;
    static constexpr std::size_t kMostKept = 6;

    // Only an exact size matches, so the size a picture's deleter reports is the true size of the
    // buffer. A reused buffer still holds the pixels of an earlier picture.
    std::uint8_t* take(std::size_t size) {
        if (size >= kSmallest) {
            std::lock_guard<std::mutex> guard(lock_);
            for (std::size_t i = 0; i < count_; ++i)
                if (kept_[i].first == size) {
                    std::uint8_t* p = kept_[i].second;
                    // The last entry fills the gap, so the first `count_` slots stay in use
                    // without holes; their order means nothing.
                    kept_[i] = kept_[--count_];
                    return p;
                }
        }
        return new std::uint8_t[size];
    }

    void give(std::uint8_t* p, std::size_t size) noexcept {
        if (size >= kSmallest) {
            std::lock_guard<std::mutex> guard(lock_);
            if (count_ < kMostKept) {
                kept_[count_++] = {size, p};
                return;
            }
        }
        // Reached by small buffers and when all six slots are taken; the lock has been released by
        // then.
        delete[] p;
    }

    std::size_t bytes() {
        std::lock_guard<std::mutex> guard(lock_);
        std::size_t n = 0;
        for (std::size_t i = 0; i < count_; ++i) n += kept_[i].first;
        return n;
    }

    void clear() noexcept {
        std::lock_guard<std::mutex> guard(lock_);
        for (std::size_t i = 0; i < count_; ++i) delete[] kept_[i].second;
        count_ = 0;
    }

private:
    std::mutex lock_;
    std::pair<std::size_t, std::uint8_t*> kept_[kMostKept];
    std::size_t count_ = 0;
};

// Made once and never destroyed, so pictures dropped while the program ends still find it.
BufferStore& store() {
    static BufferStore* s = new BufferStore;
    return *s;
}

}  // namespace

void Image::Release::operator()(std::uint8_t* p) const noexcept {
    if (p) store().give(p, size);
}

Image::Image(int width, int height, PixelFormat format) : Image(width, height, format, true) {}

void Image::releaseKept() { store().clear(); }

std::size_t Image::keptBytes() { return store().bytes(); }

Image Image::uninitialised(int width, int height, PixelFormat format) { return Image(width, height, format, false); }

Image::Image(int width, int height, PixelFormat format, bool zeroed) : width_(width), height_(height), format_(format) {
    constexpr int kLimit = 1 << 15;  // far beyond any picture we handle; keeps sizes from overflowing
    if (width <= 0 || height <= 0 || width > kLimit || height > kLimit)
        throw ImageError("picture size " + std::to_string(width) + "x" + std::to_string(height) + " is out of range");
    stride_ = static_cast<std::ptrdiff_t>(width) * bytesPerPixel(format);
    size_ = static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height);
    bytes_ = std::unique_ptr<std::uint8_t[], Release>(store().take(size_), Release{size_});
    if (zeroed) std::memset(bytes_.get(), 0, size_);
}

Image::Image(const Image& other)
    : width_(other.width_), height_(other.height_), stride_(other.stride_), format_(other.format_), size_(other.size_) {
    // An empty picture has no buffer, and its copy stays empty without asking the store for one.
    if (size_ == 0) return;
    bytes_ = std::unique_ptr<std::uint8_t[], Release>(store().take(size_), Release{size_});
    std::memcpy(bytes_.get(), other.bytes_.get(), size_);
}

Image& Image::operator=(const Image& other) {
    // The copy is finished before anything here changes, so a failed allocation leaves this
    // picture as it was.
    if (this != &other) *this = Image(other);
    return *this;
}

// The source's sizes drop to zero along with its pointer, so it reports `empty()` instead of
// dimensions without pixels.
Image::Image(Image&& other) noexcept
    : width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      stride_(std::exchange(other.stride_, 0)),
      format_(other.format_),
      size_(std::exchange(other.size_, 0)),
      bytes_(std::move(other.bytes_)) {}

Image& Image::operator=(Image&& other) noexcept {
    if (this != &other) {
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        stride_ = std::exchange(other.stride_, 0);
        format_ = other.format_;
        size_ = std::exchange(other.size_, 0);
        // The `unique_ptr` releases the old buffer with the old deleter before taking over the new
        // one, so the store is told the right size.
        bytes_ = std::move(other.bytes_);
    }
    return *this;
}

Image Image::copyOf(const ImageView& view) {
    validate(view, "picture copy");
    Image out = uninitialised(view.width, view.height, view.format);
    // The view's rows may be padded: a grey view 3 wide with stride 4 gives 3 bytes per row, and
    // the fourth is left behind.
    for (int y = 0; y < view.height; ++y) std::memcpy(out.row(y), view.row(y), static_cast<std::size_t>(out.stride_));
    return out;
}

}  // namespace tavo
