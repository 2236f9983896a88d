/*
 * Draws every element of the closing card into a picture once, then lays those pictures for a
 * given card time. The constructor does the costly text and gradient work; draw only works out
 * opacity, offset and scale from t and changes no member. Any time can therefore be drawn in any
 * order, and band by band through `only`. Later elements lie over earlier ones, starting with the
 * floor.
 */
#include "engine/promo/film/film_end_card.h"

#include <algorithm>
#include <cmath>

#include "engine/promo/film/film_chrome.h"
#include "engine/promo/sprite_layers.h"
#include "engine/render/easing.h"
#include "platform/drawing/chrome_kit.h"
#include "platform/image/raster.h"

namespace tavo::Promo {

using namespace Drawing;
using namespace Drawing::Chrome;
using Drawing::Chrome::Rect;

using Ease::progress;

namespace {

void placeCentred(Image& out, const Image& pic, double x, double y, double scale, double opacity,
                  const raster::Box* only) {
    // Scaled about its own centre, the unscaled picture's top-left at (x, y).
    const double cx = x + pic.width() / 2.0, cy = y + pic.height() / 2.0;
    // Placement scales from the top-left corner, so the corner is moved back by half the growth: a
    // 560 × 120 picture at 1.018 shifts 5.04 px left and 1.08 px up.
    raster::overPlaced(out, pic.view(), {scale, cx - scale * pic.width() / 2.0, cy - scale * pic.height() / 2.0},
                       opacity, only);
}

}  // namespace

FilmEndCard::FilmEndCard(const Brand& brand) {
    icon = FilmChrome::brandIcon(brand, 300);
    // The fade ends 165 px down the 300 px icon.
    reflection = FilmChrome::reflection(icon, 0.38, 165.0 / 300);
    wordmark = label(brand.name, FilmChrome::fit(brand.name, displayFont(190, "Light"), rgb255(29, 29, 31), 960), 30);
    tagline =
        label(brand.tagline, FilmChrome::fit(brand.tagline, displayFont(52, "Light"), rgb255(110, 110, 115), 960), 20);
    button = canvas(560, 120, [&](Painter& p, double, double) {
        const Rect r{20, 10, 520, 96};
        p.fillRoundRectShadowed(r, 48, rgb255(11, 95, 216), Shadow{Color{0, 0, 0, 0.6}, 22, 0, 8});
        p.blue(r, 48);
        const TextStyle line = FilmChrome::fit(brand.button, uiFont(38, 700), Color{1, 1, 1, 1}, 460);
        const TextSize size = measureLine(brand.button, line);
        // Centres the text on (280, 58), the middle of the button's rectangle, not of the canvas,
        // which has extra room for the shadow.
        p.text(brand.button, line, 280 - size.width / 2, 58 - size.height / 2,
               Shadow{rgb255(6, 48, 110, 0.9), 2, 0, 2});
    });
    footnote = label(brand.footnote, TextStyle{uiFont(30, 400), rgb255(134, 134, 139), 0}, 10);
    floor = floorBackdrop(1080, 1920);
}

// The sine starts from zero at 1.6 s, so the scale leaves 1 without a jump, then swings between
// 0.982 and 1.018 about every 1.96 s. The button has settled by 1.55 s.
double FilmEndCard::buttonPulse(double t) { return t > 1.6 ? 1 + 0.018 * std::sin(3.2 * (t - 1.6)) : 1; }

void FilmEndCard::draw(double t, Image& out, const raster::Box* only) const {
    const double f = progress(t, 0, 0.45);
    // The floor is opaque: once it is fully in, it replaces what lies beneath.
    if (f >= 1)
        copyRows(out, floor, only);
    else if (f > 0)
        raster::overPlaced(out, floor.view(), {}, f, only);
    const double q = progress(t, 0.25, 0.85), u = q - 1;
    // A curve with overshoot: u runs from -1 to 0, giving s = 0 at the start and 1 at the end,
    // with a peak of about 1.06 near q = 0.62. The icon so rises from 50 px below its place to
    // about 3 px above it, then settles.
    const double s = 1 + 2.3 * u * u * u + 1.3 * u * u;
    const double a = progress(t, 0.25, 0.5);
    const double dy = 50 * (1 - s);
    if (a > 0) {
        raster::overPlaced(out, reflection.view(), {1, 390, 860 + dy}, a, only);
        // The scaled icon's top-left corner sits at (390, 560 + dy): it grows from that corner,
        // reaching 390 to 690 (centred on the canvas) once settled.
        raster::overPlaced(out, icon.view(), {0.85 + 0.15 * s, 390, 560 + dy}, a, only);
    }
    struct Line {
        const Image* pic;
        double t0, y0;
    };
    for (const Line& line : {Line{&wordmark, 0.55, 990}, Line{&tagline, 0.8, 1225}, Line{&button, 1.05, 1330},
                             Line{&footnote, 1.3, 1478}}) {
        // The same eased value drives the opacity and the 24 px rise, so a line is fully opaque
        // just as it reaches its place.
        const double e = Ease::outCubic(progress(t, line.t0, line.t0 + 0.5));
        if (e <= 0) continue;
        const double x = (1080 - line.pic->width()) / 2.0, y = line.y0 + 24 * (1 - e);
        placeCentred(out, *line.pic, x, y, line.pic == &button ? buttonPulse(t) : 1, e, only);
    }
}

}  // namespace tavo::Promo
