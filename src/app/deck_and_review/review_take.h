// The take that TAVO_REVIEW_TAKE names for opening the studio straight in review: it must be a
// movie with a picture, else the app ends with a message instead of handing it to the reel
// engine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/model/studio.h"

namespace tavo::app::ReviewTake {

// The take for the file (its length from the movie), or the one-line reason it is not one.
struct Checked {
    std::optional<Take> take;
    std::string problem;
};
Checked check(const std::filesystem::path& file);

}  // namespace tavo::app::ReviewTake
