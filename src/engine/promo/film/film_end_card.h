// The closing brand card of the Film look: a light floor with the brand's icon and its
// reflection, the name as a large wordmark, the tagline, a blue call-to-action button and a
// footnote, each fading and rising in after the other.
#pragma once
#include "engine/model/brand.h"
#include "platform/image/image.h"
#include "platform/image/raster.h"

namespace tavo::Promo {

class FilmEndCard {
public:
    explicit FilmEndCard(const Brand& brand);
    // The card at card time t (0 when it begins) laid over `out`, a 1080 × 1920 BGRA canvas
    // (only the pixels inside `only`, when it is given).
    void draw(double t, Image& out, const raster::Box* only = nullptr) const;
    // The button's scale at card time t: 1 until 1.6 s, then a gentle pulse.
    static double buttonPulse(double t);

    Image icon, reflection, wordmark, tagline, button, footnote, floor;
};

}  // namespace tavo::Promo
