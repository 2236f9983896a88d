// Which display the studio works on, and which capture display a screen is, as pure functions of
// the screens' rectangles (global coordinates, top-left origin, y down).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/model/geometry.h"

namespace tavo::app::ScreenChoice {

struct Pointer {
    double x = 0, y = 0;
};

struct Choice {
    std::optional<std::size_t> index;  // into the screen list; nothing when there is no screen
    std::string warning;               // a value of TAVO_SCREEN that was not used, said once
};

// The screen the studio opens on: the first screen that holds the pointer, else the primary
// one, else the first. `wanted` is TAVO_SCREEN: a decimal index into the list (optional sign,
// digits only) overrides the choice; any other value that is not empty is ignored with a
// warning naming the screens there are.
Choice open(const std::vector<Rect>& screens, std::optional<std::size_t> primary, std::optional<Pointer> pointer,
            const char* wanted);

// The capture display that shows the same part of the desktop as `screen`: the one with the
// same rectangle, else the one named alike, else the one that overlaps it most; nothing when
// none overlaps.
std::optional<std::size_t> captureDisplay(const Rect& screen, const std::string& name,
                                          const std::vector<Rect>& displays,
                                          const std::vector<std::string>& displayNames);

}  // namespace tavo::app::ScreenChoice
