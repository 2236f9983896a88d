// Stand-in for the picture scan until it is built: same interface, a picture with no activity,
// no face and no events.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/model/take_map.h"
#include "platform/media/media.h"

namespace tavo::TakeAnalyzer::Picture {

struct Scan {
    std::vector<double> screen;
    std::vector<std::optional<Rect>> focus;
    std::vector<double> face;
    std::vector<TakeEvent> events;
};

Scan scan(const std::string& path, const media::VideoTrack& track, double fps, std::int64_t count,
          std::stop_token stop);

}  // namespace tavo::TakeAnalyzer::Picture
