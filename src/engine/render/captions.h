// The reel's captions as ready-made pictures ("sprites"): each typeset and drawn when a frame first
// shows it, then on every frame only moved, scaled and faded, and let go a second after it ends
// (drawn again, the same, should an earlier time be asked for later). Sizes are pixels of the 1080 × 1920 canvas, one
// typographic point one pixel; positions are measured from the top-left corner, y downwards.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/edit.h"
#include "platform/image/image.h"
#include "platform/image/raster.h"

namespace tavo::Renderer {

// The typesetting of one caption style.
struct CaptionStyle {
    int weight = 600;  // CSS weight of the system face
    double size = 64;
    double leading = 1.18;  // line height as a multiple of the size
    double maxWidth = 780;
    int maxLines = 2;
    double tracking = 0;  // fraction of the size
    double shadowAlpha = 0.55;
    double shadowBlur = 18;
    bool backdrop = false;
    double centreY = 1400;
    double pad = 48;         // margin around the text
    double entrance = 0.12;  // seconds of the fade-in
    double rise = 12;        // pixels the caption comes up while fading in

    static CaptionStyle of(Caption::Style style);
};

// One caption laid on a frame: its picture, where it goes and how opaque it is. `hold` keeps the
// picture for as long as the layer lives.
struct Layer {
    const Image* image = nullptr;
    std::shared_ptr<const void> hold;
    raster::Placement placement;
    double opacity = 1;
};

namespace Ease {
// An opacity of 0.999 or more leaves the layer fully opaque.
Layer fade(Layer layer, double opacity);
}  // namespace Ease

class Captions {
public:
    struct Sprite {
        Caption caption;
        Image image;         // premultiplied BGRA, W × H
        double originX = 0;  // top-left corner on the canvas, whole pixels
        double originY = 0;
        double capHeight = 0;  // of the font finally used
        double capInset = 0;   // from the image's top edge to the top of the first line's capitals
    };

    // The safe rectangle of the canvas that captions keep to.
    static constexpr double kSafeMinX = 65, kSafeMinY = 220, kSafeMaxX = 930, kSafeMaxY = 1500;
    // The widest a line of text is ever drawn: longer text is cut with an ellipsis, so no caption
    // makes a giant picture.
    static constexpr double kMaxLineWidth = 4096;

    Captions() = default;
    explicit Captions(const std::vector<Caption>& captions);

    // The captions kept (those with a time span and some text), in the given order.
    std::size_t size() const { return captions_.size(); }
    // The sprite of kept caption i, drawn when it is not held.
    std::shared_ptr<const Sprite> at(std::size_t i) const;

    // The captions showing at reel time t, bottom first, into `out` (cleared first; its capacity
    // is reused). Titles are left out when `titles` is false.
    void layers(double t, bool settled, bool titles, std::vector<Layer>& out) const;
    // The first title showing at t, placed so its capitals sit behind a head whose top is at
    // `headTop` (canvas pixels from the top); nothing when too much of it would lie below.
    std::optional<Layer> title(double t, double headTop) const;
    // One sprite placed and faded for reel time t; `top` replaces its own top edge.
    static Layer place(const std::shared_ptr<const Sprite>& sprite, double t, bool settled,
                       std::optional<double> top = std::nullopt);

    // The split of `words` into n lines whose widest line is narrowest (the first such split),
    // when it fits the style's maximum width.
    static std::optional<std::vector<std::vector<std::string>>> balanced(const std::vector<std::string>& words, int n,
                                                                         const CaptionStyle& style);

    // Draws one caption (which must have words or line breaks).
    static Sprite sprite(const Caption& caption);

private:
    // Lets go of the sprites of captions that ended more than a second before t: the frames drawn
    // at once are a few tenths of a second apart, so a sprite let go is seldom asked for again.
    void release(double t) const;

    std::vector<Caption> captions_;
    mutable std::mutex lock_;
    mutable std::vector<std::shared_ptr<const Sprite>> drawn_;  // guarded by lock_
};

}  // namespace tavo::Renderer
