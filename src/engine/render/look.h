// The per-frame look: turns one take frame into one finished frame of the reel. For a reel time
// it fills the 1080 × 1920 canvas with the picture, moves a virtual camera over it (punch, push,
// zoom to a region, shake), darkens and blurs it during a dim while lifting the speaker out in
// front of a title set behind the head, flashes it, and lays the captions on top. Made once per
// render and only read afterwards, so any number of threads may draw frames at once, each with
// its own Workspace; the pictures that lift a person out are one set, used by one thread at a time.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/model/edit.h"
#include "engine/render/captions.h"
#include "engine/render/timeline.h"
#include "platform/image/image.h"
#include "platform/image/raster.h"

namespace tavo::Renderer {

// A point in fractions of the canvas, from its top-left corner.
struct UnitPoint {
    double x = 0, y = 0;
    bool operator==(const UnitPoint&) const = default;
};

// The person cut-out of one shot: a GRAY8 mask already placed on the 1080 × 1920 canvas (higher
// values for the person), and the top of the head as a fraction of the canvas height.
struct Cutout {
    Image mask;
    double headTop = 0;
};

class Look {
public:
    static constexpr int kWidth = 1080, kHeight = 1920;

    // The virtual camera: zoom (at least 1) and the top-left corner of the visible window of the
    // canvas, which is width/scale × height/scale pixels of the filled picture.
    struct Camera {
        double scale = 1, x = 0, y = 0, width = kWidth, height = kHeight;
        bool operator==(const Camera&) const = default;
    };

    // What one drawing thread reuses from frame to frame.
    class Workspace {
    public:
        Workspace();

    private:
        friend class Look;
        std::vector<Layer> layers;
    };

    Look(const Edit& edit, Timeline timeline, std::vector<std::optional<UnitPoint>> faces,
         std::map<int, Cutout> cutouts);

    const Timeline& timeline() const { return timeline_; }
    const Captions& captions() const { return captions_; }

    Camera camera(double t, std::optional<std::size_t> shot, bool settled) const;
    // The strength (0…1) of the moves of `kind` at reel time t (the look asks for dim and flash).
    double level(Move::Kind kind, double t) const;
    // The placement that scales a picture of this size to cover the canvas, centred.
    static raster::Placement fill(int width, int height);

    // The finished frame at reel time t from the take frame `source` (opaque BGRA of any size)
    // into `out`, which is made 1080 × 1920 BGRA when it is not. `settled` gives a calm still: no
    // shake, dim, lift or flash, every caption fully in place.
    void frame(double t, const ImageView& source, bool settled, Workspace& ws, Image& out) const;
    Image frame(double t, const ImageView& source, bool settled) const;

private:
    // The pictures that lift a person out of a dimmed shot (the mask and its shadow canvas-sized,
    // 4 MB; the person's picture the size of the part of the canvas it covers), made on the first
    // such frame (most reels never need them) and shared by all drawing threads: a lift is a few
    // milliseconds of a frame, and a second set would stay for the rest of the render.
    struct Lift {
        void make();
        Image base;  // the person's part of the canvas, undimmed
        Image maskView, shadow, small;
    };

    void lift(double t, const ImageView& source, const Camera& c, std::size_t shot, const Cutout& cut, double dim,
              Image& out, bool& titleBehind) const;

    Timeline timeline_;
    std::vector<Move> moves_;
    std::vector<std::optional<UnitPoint>> faces_;
    std::map<int, Cutout> cutouts_;
    std::map<int, raster::Box> cutoutBoxes_;  // where each cut-out's mask is not 0, on the canvas
    Captions captions_;
    mutable std::mutex liftLock_;
    mutable Lift lift_;  // guarded by liftLock_
};

}  // namespace tavo::Renderer
