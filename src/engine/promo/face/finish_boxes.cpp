/*
 * Turns picture rectangles into whole-pixel boxes kept inside the picture, and joins or widens
 * such boxes.
 */
#include "engine/promo/face/finish_boxes.h"

#include <cmath>

namespace tavo::Promo::Finishing {

Box pixelsOf(const Rect& r, int width, int height) {
    if (r.empty()) return {};
    // Rows run down, so maxY gives the first row: y 10.2 to 20.5 at height 100 becomes [79, 90).
    Box b{static_cast<int>(std::floor(r.x)), static_cast<int>(std::floor(height - r.maxY())),
          static_cast<int>(std::ceil(r.maxX())), static_cast<int>(std::ceil(height - r.y))};
    // A rectangle wholly outside the picture collapses to an empty box.
    b.x0 = std::clamp(b.x0, 0, width);
    b.x1 = std::clamp(b.x1, 0, width);
    b.y0 = std::clamp(b.y0, 0, height);
    b.y1 = std::clamp(b.y1, 0, height);
    return b;
}

Box unite(const Box& a, const Box& b) {
    // An empty box's corners must not stretch the union.
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

Box grow(const Box& a, int m, int width, int height) {
    // Otherwise the margin could give an empty box area.
    if (a.empty()) return a;
    return {std::max(0, a.x0 - m), std::max(0, a.y0 - m), std::min(width, a.x1 + m), std::min(height, a.y1 + m)};
}

}  // namespace tavo::Promo::Finishing
