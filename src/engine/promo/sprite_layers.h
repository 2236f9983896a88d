// Laying the looks' ready-made pictures over a frame. Most layers of a frame sit at full size, so
// they go to the nearest whole pixel (at most half a pixel off) and are blended without
// resampling; scaled layers are resampled. All pictures are premultiplied BGRA.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/image/image.h"
#include "platform/image/raster.h"

namespace tavo::Promo {

// `sprite` placed by `p` over `out` with its channels scaled by `opacity`; only the pixels inside
// `only` are touched, when it is given.
void overSprite(Image& out, const Image& sprite, const raster::Placement& p, double opacity,
                const raster::Box* only = nullptr);

// `pic`, the size of `out`, copied over it: the rows of `only` alone, when it is given.
void copyRows(Image& out, const Image& pic, const raster::Box* only = nullptr);

// A picture the width of `out` that is the same row all the way down, given as that one row
// (`row`, one pixel high): copied over `out` (fillRows), or laid over it as overSprite lays the
// whole picture at the top-left corner (overRows). Only the pixels inside `only` are touched,
// when it is given (fillRows copies whole rows, as copyRows does).
void fillRows(Image& out, const Image& row, const raster::Box* only = nullptr);
void overRows(Image& out, const Image& row, double opacity, const raster::Box* only = nullptr);

// An opaque picture whose first and last `cornerRows` rows may hold transparent corners, laid
// over `out` at whole pixels: the rows between are copied, the corner rows blended. Only the
// rows [fromRow, toRow) of `out` are touched (all of them unless given).
void blitRounded(Image& out, const Image& pic, int x, int y, int cornerRows, int fromRow = 0, int toRow = -1);

// A ready-made picture that a look needs only in some stretches of its film: drawn when first
// asked for, let go when the look says its stretch is over, and drawn again (the same) when asked
// for after that. The drawing threads share it: a picture a thread got stays whole for as long as
// it holds it, whoever lets go meanwhile, and its memory goes back to the system once the last
// holder lets go (not to the store of picture memory, where a size no frame asks for would stay).
class LayerOnDemand {
public:
    explicit LayerOnDemand(std::function<Image()> draw) : draw_(std::move(draw)) {}
    LayerOnDemand(const LayerOnDemand&) = delete;
    LayerOnDemand& operator=(const LayerOnDemand&) = delete;

    std::shared_ptr<const Image> get() const;
    void letGo() const;
    // The bytes of the picture while it is drawn and kept, else 0.
    std::size_t keptBytes() const;

private:
    std::function<Image()> draw_;
    mutable std::mutex mutex_;
    mutable std::shared_ptr<const Image> picture_;
};

// A frame drawn band by band: `band(y0, y1)` draws every layer over the rows [y0, y1) of a frame
// `height` rows high. The bands are small enough for their rows to stay in the processor's cache
// while layer after layer passes over them, and two threads share them. `band` must only read
// what the two threads share; an exception from either thread is thrown here.
void drawInBands(int height, const std::function<void(int y0, int y1)>& band);

}  // namespace tavo::Promo
