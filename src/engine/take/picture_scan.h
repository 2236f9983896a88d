// The picture scan: one pass over a take's video track that yields the picture half of the take
// map — per 10 Hz sample how much of the framed screen changes and where, how present a face is —
// and the picture events (reveal, scroll, typing, faceIn, faceOut).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/model/take_map.h"
#include "engine/take/picture_grid.h"
#include "engine/take/screen_activity.h"
#include "platform/faces/faces.h"
#include "platform/image/image.h"
#include "platform/media/media.h"

namespace tavo::TakeAnalyzer::Picture {

struct Scan {
    std::vector<double> screen;              // per sample, 0 to 1
    std::vector<std::optional<Rect>> focus;  // per sample, where the screen activity is
    std::vector<double> face;                // per sample, 0 to 1
    std::vector<TakeEvent> events;           // screen events, then face events; not sorted together
};

// What the scan learns of the person in one frame.
struct Sighting {
    std::vector<Face> faces;          // boxes in unit coordinates of the frame, origin top left
    std::optional<Image> personMask;  // GRAY8 over the whole frame (255 = person); absent: nobody
};

// Finds faces and the person in frames. The scan asks it about every second sample, in order,
// so an implementation may follow a face from one frame to the next.
class Viewer {
public:
    virtual ~Viewer() = default;
    virtual void look(const ImageView& frame, Sighting& out) = 0;
};

// The viewer on the platform's face detector and person segmenter. It searches the whole frame
// every second and whenever the face it follows is lost; in between only around that face.
std::unique_ptr<Viewer> platformViewer();

// Sizes the scan works at, from the picture's displayed size: frames of at most 640 pixels on the
// long side, both sides multiples of 4, and a luma grid of half that size in cells of 10.
struct Geometry {
    int frameWidth = 0, frameHeight = 0;
    Grid grid;
};
// Throws TakeError for a size that leaves no frame to work on.
Geometry geometry(double width, double height);

// Scans the video track `track` (as probed from the movie at `path`), upright as displayed, for
// `count` samples at 10 per second. `fps` is the track's nominal frame rate; it sets how far a
// frame's time may lie before the sample it serves. A stop request ends the scan with a
// TakeError at the next frame. Throws TakeError for a track the movie does not have, a picture
// size the scan cannot use or a negative count, and the media and vision layers' errors
// unchanged.
Scan scan(const std::string& path, const media::VideoTrack& track, double fps, std::int64_t count,
          std::stop_token stop = {});
// The same with the given viewer in place of the platform's.
Scan scanWith(const std::string& path, const media::VideoTrack& track, double fps, std::int64_t count, Viewer& viewer,
              std::stop_token stop = {});

// Whether the change between two luma grids of `grid` is screen content sliding by up to 24 grid
// pixels (a scroll) rather than content changing: the changed cells outside the widened person
// `mask` must be at least 5 % of all, and their box, kept 24 pixels off the edges, must match
// the previous grid shifted vertically or horizontally at less than half the unshifted error.
bool moved(const Grid& grid, const float* now, const float* before, const float* change, const CellMask& mask);

// faceIn and faceOut events of a filled face series: five samples in a row on the other side of
// 0.02 change the state, at the first of them.
std::vector<TakeEvent> faceEvents(const std::vector<double>& face);

}  // namespace tavo::TakeAnalyzer::Picture
