// A capture frame proposed by the studio itself: centred on where the eye goes on the screen
// (the salient areas of a small screenshot, weighted by size and confidence), kept to the front
// window of another program when it fits there, of the layout's aspect and a readable size.
#pragma once

#include <optional>
#include <vector>

#include "app/model/geometry.h"

namespace tavo::app::FrameSuggestion {

inline constexpr double kShotScale = 0.5;          // the screenshot's size against the display's points
inline constexpr double kLargestShare = 0.94;      // of the display's height
inline constexpr double kWindowHeightFloor = 360;  // a low window limits the height to no less than this
inline constexpr double kSmallestHeight = 260;

struct Salient {
    Rect box;  // home coordinates (points, origin top-left of the display)
    double confidence = 0;
};

struct Inputs {
    double W = 0, H = 0;  // the display's size in points
    double aspect = 0.5625;
    double idealHeight = 0;
    std::optional<Rect> focus;               // the front window of another program, home coordinates
    std::optional<double> cursorX, cursorY;  // the pointer when it is on this display
    // The salient areas found; absent when no screenshot could be taken or analysed.
    std::optional<std::vector<Salient>> salient;
};

// The suggested frame in home coordinates.
Rect frame(const Inputs& in);

}  // namespace tavo::app::FrameSuggestion
