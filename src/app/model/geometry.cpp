/*
 * Computes where the screen and camera rectangles go for a set of preferences, and which part of a
 * camera picture fills the camera's rectangle. The two are used in turn: slots() picks the
 * rectangles and the face share for the layout, and cameraCrop() takes that result with the
 * picture's size. Nothing is kept between calls.
 */
#include "app/model/geometry.h"

#include <algorithm>

namespace tavo::app {

Rect Rect::clamped(const Rect& b) const {
    if (isEmpty() || b.isEmpty()) return *this;
    Rect s = *this;
    if (s.width > b.width || s.height > b.height) {
        // One factor for both sides keeps the aspect: 1200 x 600 in 1080 x 1920 gives min(0.9,
        // 3.2) = 0.9, so 1080 x 540.
        const double k = std::min(b.width / s.width, b.height / s.height);
        const double cx = s.midX(), cy = s.midY();
        s.width *= k;
        s.height *= k;
        s.x = cx - s.width / 2;
        s.y = cy - s.height / 2;
    }
    // The max comes first, so a rectangle still overhanging by rounding ends on the far edge.
    s.x = std::min(std::max(s.x, b.minX()), b.maxX() - s.width);
    s.y = std::min(std::max(s.y, b.minY()), b.maxY() - s.height);
    return s;
}

Rect Rect::intersected(const Rect& o) const {
    const double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
    const double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
    // Rectangles that only share an edge do not meet.
    if (!(x1 > x0) || !(y1 > y0)) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

namespace Geometry {

Slots slots(const Prefs& raw) {
    const Prefs p = raw.sanitized();
    const Rect canvas{0, 0, canvasWidth, canvasHeight};
    const bool floating = p.style == FrameStyle::floating;
    Slots s;
    switch (p.layout) {
    case Layout::screen:
        s.screen = floating ? Rect{56, 210, 968, 1270} : canvas;
        s.radius = floating ? 44 : 0;
        s.backdrop = floating;
        if (p.cameraOn) {
            const double d = p.bubbleSize * canvasWidth;
            s.camera = Rect{p.bubbleX * canvasWidth - d / 2, p.bubbleY * canvasHeight - d / 2, d, d}.clamped(canvas);
            s.cameraCircle = true;
            s.faceFraction = 0.46;
        } else {
            s.faceFraction = 0.3;
        }
        break;
    case Layout::split: {
        const double r = p.splitRatio;
        // One column: the screen's share of the stacked height is r, wherever the camera sits.
        const double x = floating ? 44 : 0, top = floating ? 150 : 0, width = floating ? 992 : canvasWidth;
        // The floating cards leave equal margins: 150 + 1602 + 18 is 1770, so 150 remain below,
        // and 44 remain on each side of 992. The gap is not part of the stack the ratio divides.
        const double stack = floating ? 1602 : canvasHeight, gap = floating ? 18 : 0;
        if (p.cameraOnTop) {
            const double a = (1 - r) * stack;
            s.camera = Rect{x, top, width, a};
            s.screen = Rect{x, top + a + gap, width, stack - a};
        } else {
            s.screen = Rect{x, top, width, r * stack};
            s.camera = Rect{x, top + r * stack + gap, width, stack - r * stack};
        }
        s.cameraCircle = false;
        s.radius = floating ? 40 : 0;
        s.backdrop = floating;
        s.faceFraction = 0.36;
        break;
    }
    case Layout::me:
        s.camera = canvas;
        s.faceFraction = 0.2;
        break;
    }
    return s;
}

Rect cameraCrop(const Slots& slots, double E, double F, const std::optional<Rect>& face) {
    if (!slots.camera || slots.camera->isEmpty() || !(E > 0) || !(F > 0)) return {0, 0, 1, 1};
    const double c = slots.camera->width / slots.camera->height;
    // The tallest crop of the slot's aspect that fits the picture: 1080 for a square slot and a
    // 1920 x 1080 picture. With faceFraction 0.46, a face 0.23 high narrows that to 540; one 0.1
    // high would give about 235, but the floor of 0.38 stops the zoom at 410.4.
    const double H0 = std::min(E / c, F);
    double ch = face ? std::min(H0, F * face->height / slots.faceFraction) : H0;
    ch = std::max(ch, 0.38 * H0);
    const double cw = c * ch;
    double x, y;
    if (face) {
        x = E * face->midX() - cw / 2;
        // The face is measured from the bottom and the crop from the top, hence the flip; the
        // face's centre lands 42% of the way down the crop.
        y = F * (1 - face->midY()) - 0.42 * ch;
    } else {
        x = (E - cw) / 2;
        y = (F - ch) / 2;
    }
    x = std::min(std::max(x, 0.0), E - cw);
    y = std::min(std::max(y, 0.0), F - ch);
    return {x / E, y / F, cw / E, ch / F};
}

}  // namespace Geometry
}  // namespace tavo::app
