/*
 * Works out the panel's frames by arithmetic alone, keeping no state: a remembered frame counts
 * only while it meets the visible one, and the caller holds on to it between calls.
 */
#include "app/monitor/placement.h"

#include <algorithm>

namespace tavo::app::Placement {

bool meets(const Rect& a, const Rect& b) {
    // Strict comparisons: frames that merely share an edge do not meet.
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

Rect besideCapture(const Rect& visible, const Rect& capture) {
    const double x = capture.midX() < visible.midX() ? visible.maxX() - fullWidth - margin : visible.minX() + margin;
    const double y = std::max(visible.minY(), std::min(visible.maxY() - fullHeight, visible.midY() - fullHeight / 2));
    return {x, y, fullWidth, fullHeight};
}

Rect clampedInto(const Rect& frame, const Rect& visible) {
    Rect r = frame;
    // The outer max has the last word when the frame is too large; std::clamp would be undefined
    // with its bounds crossed.
    r.x = std::max(visible.minX(), std::min(frame.minX(), visible.maxX() - frame.width));
    r.y = std::max(visible.minY(), std::min(frame.minY(), visible.maxY() - frame.height));
    return r;
}

Shown shown(const std::optional<Rect>& placed, const Rect& visible, const Rect& capture) {
    const Rect full =
        placed && meets(*placed, visible) ? clampedInto(*placed, visible) : besideCapture(visible, capture);
    // Only height decides: 800 points is under 860, so a full frame at y 0 gives a bar at y 24.
    if (visible.height < fullHeight) return {compacted(full, visible), true, full};
    return {full, false, std::nullopt};
}

Rect compacted(const Rect& full, const Rect& visible) {
    return clampedInto({full.midX() - compactWidth / 2, full.minY() + compactDrop, compactWidth, compactHeight},
                       visible);
}

Rect expanded(const Rect& bar, const std::optional<Rect>& placed, const Rect& visible) {
    if (placed && meets(*placed, visible)) return clampedInto(*placed, visible);
    // Undoes `compacted` unless a clamp moved the frame: a bar at x 1603 gives 1603 + 125 - 180 =
    // 1548.
    return clampedInto({bar.midX() - fullWidth / 2, bar.minY() - compactDrop, fullWidth, fullHeight}, visible);
}

}  // namespace tavo::app::Placement
