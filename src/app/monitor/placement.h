// Where the monitor panel stands on a screen: beside the capture frame when first shown, where
// the user left it afterwards, and the frames of the switch between the full phone and the
// compact bar. Rectangles are global screen points with the origin at the top left, y downwards.
#pragma once

#include <optional>

#include "app/model/geometry.h"

namespace tavo::app::Placement {

inline constexpr double fullWidth = 360, fullHeight = 860;
inline constexpr double compactWidth = 250, compactHeight = 68;
// Points between the panel and the screen's edge in the default place.
inline constexpr double margin = 12;
// The bar's top edge stands this far below the full panel's top edge.
inline constexpr double compactDrop = 24;

// The full frame beside the capture frame: near the right edge of the visible frame when the
// capture frame's centre is on its left half, else near the left edge; centred vertically, or at
// the top when the visible frame is lower than the panel.
Rect besideCapture(const Rect& visible, const Rect& capture);

// The frame moved into the visible frame, its size kept. A frame wider than the visible one keeps
// its left edge (the window lights) on screen; a taller one keeps its top edge (the title bar).
Rect clampedInto(const Rect& frame, const Rect& visible);

// What showing the panel gives: its frame, and whether it opens as the compact bar.
struct Shown {
    Rect frame;
    bool compact = false;
    // The full frame to remember when the panel opens compact.
    std::optional<Rect> remember;
};
// The frame on show: the remembered full frame when it still meets the visible frame (moved onto
// it so its title bar is fully visible), else the place beside the capture frame. A visible frame
// lower than the full panel opens the compact bar instead, under the full frame's top.
Shown shown(const std::optional<Rect>& placed, const Rect& visible, const Rect& capture);

// The compact bar for a full frame: centred under its centre, its top 24 points below the
// full frame's top, then clamped into the visible frame.
Rect compacted(const Rect& full, const Rect& visible);

// The full frame for a bar: the remembered frame when it meets the visible frame, else a frame
// centred on the bar with its top 24 points above the bar's; clamped into the visible frame.
Rect expanded(const Rect& bar, const std::optional<Rect>& placed, const Rect& visible);

bool meets(const Rect& a, const Rect& b);

}  // namespace tavo::app::Placement
