// The preflight: a reel about to be published, checked against Instagram's limits for Reels.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/ig/ig_types.h"

namespace tavo {

class Preflight {
public:
    // Checks the caption, the volumes, and the movie's size, length, video, audio and box
    // layout. Never throws; the findings come in the order the checks were made, and what to do
    // with errors is the caller's business.
    static std::vector<IGCheck> check(const IGReel& reel);

    // The movie's file for a file URL or a plain path; nothing for a hosted (https) video.
    static std::optional<std::filesystem::path> movieFile(const std::string& video);
};

}  // namespace tavo
