// What the viewfinder's frame view draws, rebuilt on every tick: a plain value compared with the
// last one so the view redraws only on a visible change.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/model/studio.h"

namespace tavo::app {

// A hint in the chip: a symbol of the catalogue and a line of text.
struct FrameHint {
    std::string symbol;
    std::string text;
    bool operator==(const FrameHint&) const = default;
};

// The chip's hints, one per place of the frame, and the first-use hint.
namespace FrameHints {
const FrameHint& resize();    // on a corner
const FrameHint& move();      // on the band around the frame
const FrameHint& suggest();   // on the find-the-action button
const FrameHint& close();     // on the close button
const FrameHint& firstUse();  // framing before the user ever moved the frame
}  // namespace FrameHints

struct FrameState {
    Phase phase = Phase::framing;
    bool paused = false;                      // the recording is paused
    int countdown = 0;                        // the countdown digit in the countdown phase, else 0
    bool dragging = false;                    // a frame drag runs
    bool hover = false;                       // the frame panel takes the pointer this tick
    double points = 0;                        // phone points of 14-point text in the frame (multiple of 0.5)
    double pulse = 0;                         // 0…1 in steps of 0.1: what is left of the bracket pulse
    std::optional<std::vector<double>> safe;  // top band, bottom band, right column (fractions)
    std::optional<double> ideal;              // while dragging: ideal height ÷ current height (hundredths)
    std::optional<FrameHint> hint;            // shown in the chip instead of the readability status
    bool gripHot = false;                     // the grip is highlighted
    bool operator==(const FrameState&) const = default;
};

}  // namespace tavo::app
