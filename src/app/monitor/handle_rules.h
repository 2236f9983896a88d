// What a gesture on the phone's picture does to the preferences: moving and resizing the camera
// bubble of the screen layout, moving the divider and swapping the cards of the split layout.
// Every result is the start value of the gesture plus the whole movement since it began, so many
// small pointer events never drift; the result is held inside the range where the composition
// stays on the canvas.
#pragma once

#include <optional>

#include "app/model/geometry.h"
#include "app/model/prefs.h"

namespace tavo::app::HandleRules {

// The phone's picture in the monitor, in points (9:16).
inline constexpr double pictureWidth = 288;
inline constexpr double pictureHeight = 512;

// Bubble diameter limits, fractions of the canvas width.
inline constexpr double minBubble = 0.18, maxBubble = 0.5;
// Divider limits, fractions of the split stack height.
inline constexpr double minRatio = 0.34, maxRatio = 0.72;

struct Point {
    double x = 0, y = 0;
};

// New bubble centre (fractions of the canvas width and height) after moving the pointer by
// (dx, dy) layer points from a start centre, for a picture of the given width and height. The
// bubble's circle stays on the canvas: its centre keeps r = size / 2 of the width from the left
// and right, and r * 1080 / 1920 of the height from the top and bottom.
Point draggedBubble(Point start, double bubbleSize, double dx, double dy, double width = pictureWidth,
                    double height = pictureHeight);

// New bubble diameter after a pinch of the given magnification from a start diameter.
double pinchedBubble(double startSize, double magnification);

// Height of the split stack the divider divides: the whole canvas for bleed, the floating stack's
// shared 1602 points otherwise.
double splitStackHeight(FrameStyle style);

// The split layout's divider as seen on the layer: where it is and which card is on top.
struct Divider {
    double y = 0;  // layer points, the middle of the gap between the cards
    bool screenOnTop = true;
};
// The divider of the slots, or nothing when the slots lack a card.
std::optional<Divider> divider(const Slots& slots, double width = pictureWidth);

// New split ratio after moving the divider by dy layer points (down is positive) from a start
// ratio. Moving down always grows the upper card, whichever card that is.
double draggedRatio(double startRatio, double dy, FrameStyle style, bool screenOnTop, double width = pictureWidth);

// A canvas rectangle as a rectangle of the layer (scale = width / 1080).
Rect onLayer(const Rect& canvas, double width = pictureWidth);

// What a pointer press on the layer grabs.
enum class Target { window, bubble, swapArea, divider };
// The divider's hit band is this many points high, centred on the divider line.
inline constexpr double dividerBand = 24;
// The target under (x, y) for the preferences: the divider band wins over the cards, the bubble
// (a circle) over the window; anything else drags the window.
Target targetAt(const Prefs& prefs, double x, double y, double width = pictureWidth);

}  // namespace tavo::app::HandleRules
