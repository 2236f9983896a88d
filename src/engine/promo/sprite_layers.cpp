/*
 * Lays premultiplied pictures over a frame, either copied row by row or blended with an opacity
 * weight, after clipping them to the frame and to an optional box. The box lets a frame be drawn
 * in horizontal bands: drawInBands hands out row ranges to two threads, and each layer call can be
 * limited to one range. LayerOnDemand keeps one picture behind a mutex, so threads asking for it
 * together share a single drawing.
 */
#include "engine/promo/sprite_layers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/promo/promo_failure.h"
#include "platform/image/pixel_rows.h"

namespace tavo::Promo {

namespace {

// Narrows the box to the part being drawn, if any; false when nothing of it is left.
bool narrowTo(const raster::Box* only, long& x0, long& x1, long& y0, long& y1) {
    if (only) {
        x0 = std::max<long>(x0, only->x0), x1 = std::min<long>(x1, only->x1);
        y0 = std::max<long>(y0, only->y0), y1 = std::min<long>(y1, only->y1);
    }
    return x0 < x1 && y0 < y1;
}

// Opacity as the 0-256 weight the row blender takes.
std::uint32_t opacityWeight(double opacity) {
    // The callers have already turned away zero, negative and NaN opacity, so only the top needs a
    // clamp: 0.5 gives 128, and 1.7 gives 256 like 1.0.
    return static_cast<std::uint32_t>(std::lround(std::min(opacity, 1.0) * 256));
}

}  // namespace

void overSprite(Image& out, const Image& sprite, const raster::Placement& p, double opacity, const raster::Box* only) {
    if (sprite.empty() || !(opacity > 0)) return;
    if (p.scale != 1) {
        raster::overPlaced(out, sprite.view(), p, opacity, only);
        return;
    }
    // The bound comes before rounding so that the offsets, and the sums with the sprite's size
    // below, stay well inside the integer range.
    if (!std::isfinite(p.dx) || !std::isfinite(p.dy) || std::abs(p.dx) > 1e6 || std::abs(p.dy) > 1e6) return;
    const long ox = std::lround(p.dx), oy = std::lround(p.dy);
    // With ox = -10 and a sprite 100 wide, x runs from 0 to 90 and the source is read from its
    // column 10.
    long x0 = std::max(0L, ox), x1 = std::min<long>(out.width(), ox + sprite.width());
    long y0 = std::max(0L, oy), y1 = std::min<long>(out.height(), oy + sprite.height());
    if (!narrowTo(only, x0, x1, y0, y1)) return;
    const std::uint32_t k = opacityWeight(opacity);
    for (long y = y0; y < y1; ++y)
        raster::overRow(out.row(static_cast<int>(y)) + 4 * x0, sprite.row(static_cast<int>(y - oy)) + 4 * (x0 - ox),
                        static_cast<int>(x1 - x0), k);
}

void copyRows(Image& out, const Image& pic, const raster::Box* only) {
    if (!only) {
        raster::copy(pic.view(), out);
        return;
    }
    if (pic.width() != out.width() || pic.height() != out.height() || pic.format() != out.format())
        throw Failure("copy: pictures differ in size or format");
    // Only the box's rows count here, its columns are ignored. A box wholly above or below the
    // picture leaves y0 >= y1 and copies nothing.
    const int y0 = std::max(only->y0, 0), y1 = std::min(only->y1, out.height());
    for (int y = y0; y < y1; ++y) std::memcpy(out.row(y), pic.row(y), static_cast<std::size_t>(out.stride()));
}

void fillRows(Image& out, const Image& row, const raster::Box* only) {
    if (row.width() != out.width() || row.height() != 1 || row.format() != out.format())
        throw Failure("fill: the row differs from the picture in width or format");
    const int y0 = only ? std::max(only->y0, 0) : 0, y1 = only ? std::min(only->y1, out.height()) : out.height();
    for (int y = y0; y < y1; ++y) std::memcpy(out.row(y), row.data(), static_cast<std::size_t>(out.stride()));
}

void overRows(Image& out, const Image& row, double opacity, const raster::Box* only) {
    if (row.empty() || !(opacity > 0)) return;
    if (row.width() != out.width() || row.height() != 1 || row.format() != out.format())
        throw Failure("over: the row differs from the picture in width or format");
    long x0 = 0, x1 = out.width(), y0 = 0, y1 = out.height();
    if (!narrowTo(only, x0, x1, y0, y1)) return;
    const std::uint32_t k = opacityWeight(opacity);
    for (long y = y0; y < y1; ++y)
        raster::overRow(out.row(static_cast<int>(y)) + 4 * x0, row.data() + 4 * x0, static_cast<int>(x1 - x0), k);
}

void blitRounded(Image& out, const Image& pic, int x, int y, int cornerRows, int fromRow, int toRow) {
    const int x0 = std::max(0, x), x1 = std::min(out.width(), x + pic.width());
    if (x0 >= x1) return;
    if (toRow < 0) toRow = out.height();
    fromRow = std::max(fromRow, 0), toRow = std::min(toRow, out.height());
    // The film rows turned into rows of the picture: with y = 100 and fromRow = 128, drawing
    // starts at picture row 28.
    const int r0 = std::max(0, fromRow - y), r1 = std::min(pic.height(), toRow - y);
    for (int r = r0; r < r1; ++r) {
        const std::uint8_t* s = pic.row(r) + 4 * (x0 - x);
        std::uint8_t* d = out.row(y + r) + 4 * x0;
        // A picture no taller than twice cornerRows has no middle, so all its rows are blended.
        if (r >= cornerRows && r < pic.height() - cornerRows) {
            std::memcpy(d, s, static_cast<std::size_t>(4 * (x1 - x0)));
            continue;
        }
        raster::overRow(d, s, x1 - x0, 256);
    }
}

std::shared_ptr<const Image> LayerOnDemand::get() const {
    std::lock_guard lock(mutex_);
    // Drawing happens under the lock, so a second thread waits and gets the same picture. If draw_
    // throws, picture_ stays null and the next call tries again.
    if (!picture_)
        picture_ = std::shared_ptr<const Image>(new Image(draw_()), [](const Image* p) {
            delete p;
            Image::releaseKept();
        });
    return picture_;
}

void LayerOnDemand::letGo() const {
    // Dropped once the lock is released: freeing a full-frame picture and the kept memory takes a
    // while, and the other drawing threads need not wait for it.
    std::shared_ptr<const Image> last;
    {
        std::lock_guard lock(mutex_);
        // Moving from a shared_ptr leaves it null, which is what makes the next get() draw again.
        last = std::move(picture_);
    }
}

std::size_t LayerOnDemand::keptBytes() const {
    std::lock_guard lock(mutex_);
    return picture_ ? static_cast<std::size_t>(picture_->stride()) * static_cast<std::size_t>(picture_->height()) : 0;
}

void drawInBands(int height, const std::function<void(int y0, int y1)>& band) {
    // 32 rows of a 1080-px frame are 138 KB: with the source rows they read, they sit in the
    // second-level cache. Each thread takes every other band, so both get a share of the busy
    // middle of the frame.
    constexpr int kBand = 32;
    // Rounded up, so a height of 1000 gives 32 bands, the last one covering rows 992 to 1000.
    const int bands = (height + kBand - 1) / kBand;
    const auto run = [&](int first) {
        for (int b = first; b < bands; b += 2) band(b * kBand, std::min(height, (b + 1) * kBand));
    };
    // Written only by the second thread and read only after the join, so it needs no lock.
    std::exception_ptr otherError;
    std::thread other;
    try {
        other = std::thread([&] {
            // An exception leaving a thread's function would end the program, so it is stored and
            // carried over.
            try {
                run(1);
            } catch (...) {
                otherError = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        run(1);  // no thread to be had: its bands here
    }
    try {
        run(0);
    } catch (...) {
        // The join must come first: the thread uses this function's locals, and destroying a
        // joinable std::thread terminates the program.
        if (other.joinable()) other.join();
        throw;
    }
    if (other.joinable()) other.join();
    if (otherError) std::rethrow_exception(otherError);
}

}  // namespace tavo::Promo
