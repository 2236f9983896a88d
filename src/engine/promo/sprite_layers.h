// Laying the looks' ready-made pictures over a frame. Most layers of a frame sit at full size, so
// they go to the nearest whole pixel (at most half a pixel off) and are blended without
// resampling; scaled layers are resampled. All pictures are premultiplied BGRA.
#pragma once
#include "platform/image/image.h"
#include "platform/image/raster.h"

namespace tavo::Promo {

// `sprite` placed by `p` over `out` with its channels scaled by `opacity`.
void overSprite(Image& out, const Image& sprite, const raster::Placement& p, double opacity);

// An opaque picture whose first and last `cornerRows` rows may hold transparent corners, laid
// over `out` at whole pixels: the rows between are copied, the corner rows blended.
void blitRounded(Image& out, const Image& pic, int x, int y, int cornerRows);

}  // namespace tavo::Promo
