// The song chart: a 2400×960 PNG of a song map for judging where a reel should cut into a song.
#pragma once

#include <filesystem>
#include <vector>

#include "engine/model/song_map.h"
#include "platform/drawing/canvas.h"

namespace tavo::SongPicture {

// Throws CLIError "no context" or "can't write <path>: <reason>".
void draw(const SongMap& map, const std::filesystem::path& to);

// One panel over `span` in `rect` (x, y of the lower-left corner, width, height; y upwards).
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
};
void panel(Drawing::Canvas& canvas, const SongMap& map, Span span, Rect rect, bool detailed);
void legend(Drawing::Canvas& canvas, Drawing::Point origin);

// Centred moving average; windows below 2 leave the values as they are.
std::vector<double> smooth(const std::vector<double>& values, long window);

}  // namespace tavo::SongPicture
