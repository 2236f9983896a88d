/*
 * Draws each picture of the closing card once, in the constructor, so that a frame only places and
 * blends them. placed() holds the whole timetable as a function of card time; draw() asks it about
 * the floor first, then about the sprites laid over it. Neither changes a member, so the look can
 * call draw() band by band, with `only` as the limit.
 */
#include "engine/promo/studio/studio_end_card.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/promo/copy/headline_cards.h"
#include "engine/promo/film/film_chrome.h"
#include "engine/promo/sprite_layers.h"
#include "engine/render/easing.h"
#include "platform/drawing/chrome_kit.h"
#include "platform/image/raster.h"
#include "platform/text/unicode_text.h"

namespace tavo::Promo {

using namespace Drawing;
using namespace Drawing::Chrome;
using Ease::progress;

namespace {

// 0.044 × 255 = 11.2 gives blue 11, and 0.04 × 255 = 10.2 gives green and red 10. The alpha of 255
// is what lets draw() replace the film with this row once the fade ends.
constexpr std::uint8_t kBase[4] = {11, 10, 10, 255};  // (0.04, 0.04, 0.044) as BGRA bytes

Image opaque(int w, int h, const std::uint8_t bgra[4]) {
    Image img(w, h, PixelFormat::bgra8);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* r = img.row(y);
        for (int x = 0; x < w; ++x) std::memcpy(r + 4 * x, bgra, 4);
    }
    return img;
}

// The name in a large serif with a champagne full stop after it, 30 px of room on every side.
Image makeWordmark(const std::string& name) {
    const TextStyle word{Font{"Noto Serif", 150, 400, false}, StudioColors::text, -3};
    const TextStyle dot{Font{"Noto Serif", 150, 400, false}, StudioColors::champagne, 0};
    const TextSize a = measureLine(name, word), b = measureLine(".", dot);
    const double pad = 30;
    return canvas(std::min<double>(a.width + b.width + 2 * pad, kMaxSide), std::max(a.height, b.height) + 2 * pad,
                  [&](Painter& p, double, double) {
                      p.text(name, word, pad, pad);
                      p.text(".", dot, pad + a.width, pad);
                  });
}

}  // namespace

StudioEndCard::StudioEndCard(const Brand& brand) {
    icon = FilmChrome::brandIconPicture(brand, 300, nullptr, FilmChrome::IconFit::stretch);
    wordmark = makeWordmark(brand.name);
    tagline = label(brand.tagline, FilmChrome::fit(brand.tagline, uiFont(44, 400), StudioColors::secondary, 940), 20);
    // The pill's centre is 20 + 480 / 2 = 260 across and 12 + 92 / 2 = 58 down, the point the text
    // is centred on. The radius of 46 is half the height, which makes the ends half circles, so
    // these numbers change together.
    button = canvas(520, 116, [&](Painter& p, double, double) {
        p.fillRoundRect({20, 12, 480, 92}, 46, StudioColors::champagne);
        const TextStyle line = FilmChrome::fit(brand.button, uiFont(34, 600), StudioColors::ink, 420);
        const TextSize size = measureLine(brand.button, line);
        p.text(brand.button, line, 260 - size.width / 2, 58 - size.height / 2);
    });
    footnote = label(text::upper(brand.footnote), TextStyle{uiFont(22, 600), StudioColors::tertiary, 3.96}, 10);
    floorRow = opaque(1080, 1, kBase);
}

StudioEndCard::Placed StudioEndCard::placed(Layer layer, double t) const {
    // One eased value drives both the rise and the fade over 0.55 s: the tagline starts at 0.75 s
    // with y = 1110 + 22 = 1132 and opacity 0, and rests at 1110, opaque, from 1.3 s.
    const auto centred = [&](const Image& pic, double top, double start) {
        const double e = Ease::outCubic(progress(t, start, start + 0.55));
        return Placed{(1080 - pic.width()) / 2.0, top + 22 * (1 - e), 1, e};
    };
    switch (layer) {
    case Layer::floor:
        return {0, 0, 1, progress(t, 0, 0.45)};
    case Layer::icon: {
        // The fade ends at 0.55 s but the rise and growth run on to 0.9 s, so the icon is solid
        // before it settles.
        const double e = Ease::outCubic(progress(t, 0.2, 0.9));
        return {390, 540 + 30 * (1 - e), 0.92 + 0.08 * e, progress(t, 0.2, 0.55)};
    }
    case Layer::wordmark:
        return centred(wordmark, 900, 0.5);
    case Layer::tagline:
        return centred(tagline, 1110, 0.75);
    case Layer::button:
        return centred(button, 1250, 1.0);
    case Layer::footnote:
        return centred(footnote, 1400, 1.25);
    }
    // Reached only by a value outside the enumeration; the default opacity of 0 hides it.
    return {};
}

void StudioEndCard::draw(double t, Image& out, const raster::Box* only) const {
    const Placed f = placed(Layer::floor, t);
    // The floor is opaque: once it is fully in, it replaces what lies beneath.
    if (f.opacity >= 1)
        fillRows(out, floorRow, only);
    else
        overRows(out, floorRow, f.opacity, only);
    struct Item {
        Layer layer;
        const Image* pic;
    };
    for (const Item& item : {Item{Layer::icon, &icon}, Item{Layer::wordmark, &wordmark}, Item{Layer::tagline, &tagline},
                             Item{Layer::button, &button}, Item{Layer::footnote, &footnote}}) {
        const Placed p = placed(item.layer, t);
        overSprite(out, *item.pic, {p.scale, p.x, p.y}, p.opacity, only);
    }
}

}  // namespace tavo::Promo
