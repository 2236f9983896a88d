// The reel's plan: which stretch of the take each reel frame shows, where the voice clips sit and
// the camera moves, made from an edit. Picture shots lie on the reel's 1/fps grid; a hold cuts a
// freeze frame into the shots. Placement on the reel follows a clock of 60000 ticks a second, so a
// reel frame maps to the same take time however its seconds round.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/model/edit.h"

namespace tavo::Renderer {

// Ticks of the placement clock per second.
inline constexpr std::int64_t kTicksPerSecond = 60000;

// Seconds as whole ticks, halves away from zero.
std::int64_t ticks(double seconds);

// Nearest whole number, halves away from zero.
double nearest(double x);

struct Timeline {
    struct Shot {
        Span reel;  // reel seconds, on the 1/fps grid
        Span src;   // take seconds; an empty span is a freeze frame on the take frame at src.start
        bool still() const { return src.end - src.start == 0; }
    };

    // What one reel frame shows.
    struct Picture {
        std::size_t shot = 0;  // index into shots
        double source = 0;     // take time whose frame is on screen (the frame showing at that time)
        bool still = false;    // the shot is a freeze frame: every frame of it shows this picture
    };

    double fps = 30;          // reel frames per second
    double duration = 0;      // reel seconds, on the 1/fps grid
    std::vector<Shot> shots;  // in reel order, back to back from 0
    std::vector<Clip> voice;  // usable voice clips, by reel time (equal times keep edit order)
    std::vector<Move> moves;  // the edit's moves as they are, holds included
    double frame = 1.0 / 60;  // seconds of one take frame

    Timeline() = default;
    // `source` is the take's length in seconds, `frame` its shortest frame duration (1/60 s is
    // assumed when it is not above 0). Never fails: out-of-range values are clamped, the frame
    // rate to at most 1000 and the reel to at most a day.
    Timeline(const Edit& edit, double source, double frame);

    // The shot showing reel time `at`; the last shot from `duration` on; nothing before the first
    // shot, in a gap, or when there are no shots.
    std::optional<std::size_t> shot(double at) const;

    // Number of reel frames: duration × fps, to the nearest whole number.
    std::int64_t frames() const;
    // Reel time of frame `index`: index / fps.
    double frameTime(std::int64_t index) const;
    // The take picture that reel frame `index` shows, or nothing where no shot covers it. An index
    // below 0 is taken as 0, one from `frames()` on as the last frame.
    std::optional<Picture> picture(std::int64_t index) const;
};

}  // namespace tavo::Renderer
