// The fast road for scaling a whole movie frame into a picture on every frame: bilinear sampling
// in two passes (each source row scaled across once, then neighbouring rows blended down) on
// vector lanes. Same placement and result as raster::resample with a transparent edge, within a
// level of rounding; the same input gives the same bytes on any machine.
#pragma once
#include "platform/image/image.h"
#include "platform/image/pixel_rows.h"
#include "platform/image/raster.h"

namespace tavo::raster {

// dst (already sized, BGRA) = src placed by `p`, transparent outside it. Throws ImageError when
// either picture is not BGRA.
void placeScaled(const ImageView& src, Image& dst, const Placement& p);
// The same into the band of `rows` rows of dst from `firstRow` (the placement measured from the
// band's top-left corner); the rows outside the band are left alone. Throws ImageError for a
// band outside dst.
void placeScaled(const ImageView& src, Image& dst, int firstRow, int rows, const Placement& p);

// The same into the rectangle of dst at (x, y), w × h pixels (the placement measured from its
// top-left corner); the pixels outside it are left alone. Throws ImageError for a rectangle
// outside dst. `lanes` chooses the vector loops or the plain ones (the same bytes either way).
void placeScaled(const ImageView& src, Image& dst, int x, int y, int w, int h, const Placement& p,
                 Lanes lanes = Lanes::widest);

}  // namespace tavo::raster
