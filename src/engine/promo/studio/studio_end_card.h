// The closing brand card of the Studio look: a dark floor over the film, the brand's icon (its own
// picture file when it has one), the name as a large serif wordmark ending in a champagne dot,
// the tagline, a flat champagne pill with the call to action and a spaced-out footnote, each
// fading and rising in after the other.
#pragma once
#include "engine/model/brand.h"
#include "platform/image/image.h"
#include "platform/image/raster.h"

namespace tavo::Promo {

class StudioEndCard {
public:
    explicit StudioEndCard(const Brand& brand);

    // Where a layer is at card time t (0 when the card begins): its top-left corner (top-down),
    // its scale about that corner and its opacity.
    struct Placed {
        double x = 0, y = 0, scale = 1, opacity = 0;
    };
    enum class Layer { floor, icon, wordmark, tagline, button, footnote };
    Placed placed(Layer layer, double t) const;

    // The card at card time t laid over `out`, a 1080 × 1920 BGRA canvas (only the pixels inside
    // `only`, when it is given).
    void draw(double t, Image& out, const raster::Box* only = nullptr) const;

    Image icon, wordmark, tagline, button, footnote;
    // One row of the floor, which is the same all the way down: a whole canvas of it would hold
    // some 8 MB through the film to say one colour.
    Image floorRow;
};

}  // namespace tavo::Promo
