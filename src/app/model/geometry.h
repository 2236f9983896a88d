// Where the screen card and the camera picture go on the 1080 x 1920 portrait canvas.
// Canvas points equal pixels of the take; origin top-left, y downwards.
#pragma once

#include <optional>

#include "app/model/prefs.h"

namespace tavo::app {

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    bool operator==(const Rect&) const = default;

    // This rectangle shrunk about its centre (keeping its aspect) when it does not fit the
    // bounds, then moved inside them. An empty rectangle or empty bounds give the rectangle
    // unchanged.
    Rect clamped(const Rect& bounds) const;
    Rect intersected(const Rect& other) const;  // empty (zero size) when they do not meet
};

inline constexpr double canvasWidth = 1080;
inline constexpr double canvasHeight = 1920;

struct Slots {
    std::optional<Rect> screen;  // absent when the layout shows no screen
    std::optional<Rect> camera;  // absent when no camera is shown
    bool cameraCircle = false;   // the camera is cut to the circle inscribed in `camera`
    double radius = 0;           // corner radius of the cards, points
    bool backdrop = false;       // a blurred backdrop is drawn behind the cards
    double faceFraction = 0.3;   // share of the camera picture's height a face should fill
    bool operator==(const Slots&) const = default;
};

namespace Geometry {
// The canvas layout for the preferences. The preferences are first brought into their sane
// ranges (Prefs::sanitized), and the camera bubble is kept on the canvas.
Slots slots(const Prefs& prefs);
// The part of a camera picture of that size the camera slot shows: framed on the face (both unit
// boxes, origin bottom-left), or centred without one.
Rect cameraCrop(const Slots& slots, double pictureWidth, double pictureHeight, const std::optional<Rect>& face);
}  // namespace Geometry

}  // namespace tavo::app
