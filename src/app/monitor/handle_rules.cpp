/*
 * Turns pointer movement in layer points into preference values, and finds what lies under the
 * pointer. The functions keep no state: the caller passes the start value and the whole movement,
 * and gets back a clamped result. Canvas and layer differ by the single factor width /
 * canvasWidth, which onLayer, divider and draggedRatio each apply.
 */
#include "app/monitor/handle_rules.h"

#include <algorithm>
#include <cmath>

namespace tavo::app::HandleRules {

Point draggedBubble(Point start, double bubbleSize, double dx, double dy, double width, double height) {
    const double r = bubbleSize / 2;
    // The radius is a fraction of the width, so it is rescaled to count as a fraction of the
    // height. For size 0.3, r is 0.15 and ry about 0.084, which keeps x within 0.15 to 0.85 and y
    // within about 0.084 to 0.916.
    const double ry = r * (canvasWidth / canvasHeight);
    double x = start.x + dx / width;
    x = std::min(std::max(x, r), 1 - r);
    double y = start.y + dy / height;
    y = std::min(std::max(y, ry), 1 - ry);
    return {x, y};
}

double pinchedBubble(double startSize, double magnification) {
    return std::min(std::max(startSize * magnification, minBubble), maxBubble);
}

double splitStackHeight(FrameStyle style) { return style == FrameStyle::bleed ? 1920 : 1602; }

std::optional<Divider> divider(const Slots& slots, double width) {
    if (!slots.screen || !slots.camera) return std::nullopt;
    const Rect& s = *slots.screen;
    const Rect& c = *slots.camera;
    const bool screenOnTop = s.minY() < c.minY();
    const Rect& upper = screenOnTop ? s : c;
    const Rect& lower = screenOnTop ? c : s;
    const double scale = width / canvasWidth;
    return Divider{scale * (upper.maxY() + lower.minY()) / 2, screenOnTop};
}

double draggedRatio(double startRatio, double dy, FrameStyle style, bool screenOnTop, double width) {
    const double scale = width / canvasWidth;
    // Layer points become canvas points, then a fraction of the stack. At width 288, a dy of 48 is
    // 180 canvas points, or 0.09375 of the bleed stack: 0.54 becomes 0.63375 with the screen on
    // top and 0.44625 with the camera on top.
    const double delta = dy / scale / splitStackHeight(style);
    const double ratio = screenOnTop ? startRatio + delta : startRatio - delta;
    return std::min(std::max(ratio, minRatio), maxRatio);
}

Rect onLayer(const Rect& canvas, double width) {
    const double s = width / canvasWidth;
    return {canvas.x * s, canvas.y * s, canvas.width * s, canvas.height * s};
}

Target targetAt(const Prefs& prefs, double x, double y, double width) {
    const Slots slots = Geometry::slots(prefs);
    if (prefs.layout == Layout::screen && slots.camera) {
        const Rect c = onLayer(*slots.camera, width);
        const double dx = x - c.midX(), dy = y - c.midY();
        const double r = c.width / 2;
        if (dx * dx + dy * dy <= r * r) return Target::bubble;
    }
    if (prefs.layout == Layout::split && slots.screen && slots.camera) {
        // The divider is tested first because its band reaches 12 points to either side of the
        // line and can overlap the camera card.
        if (const auto d = divider(slots, width); d && std::abs(y - d->y) <= dividerBand / 2) return Target::divider;
        const Rect c = onLayer(*slots.camera, width);
        if (x >= c.minX() && x < c.maxX() && y >= c.minY() && y < c.maxY()) return Target::swapArea;
    }
    return Target::window;
}

}  // namespace tavo::app::HandleRules
