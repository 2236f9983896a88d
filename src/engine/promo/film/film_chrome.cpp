/*
 * Paints the fixed pieces of a mock desktop as separate pictures, for the callers to place on
 * their own canvas. Each make function draws on its own canvas in top-down pixels, and its literal
 * positions have to agree with those used where the picture is laid. The brand's icon goes through
 * hexColor and brandIcon, which also serve as the fallback of brandIconPicture and fill one slot
 * of the dock. Text that must stay on one line gets its size from fit.
 */
#include "engine/promo/film/film_chrome.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <mutex>

#include "engine/model/symbol_names.h"
#include "platform/image/picture_file.h"
#include "platform/image/raster.h"
#include "platform/text/format.h"

namespace tavo::Promo::FilmChrome {

using namespace Drawing;
using namespace Drawing::Chrome;

namespace {

const Color kWhite{1, 1, 1, 1};
Color grey(int g, double a = 1) { return rgb255(g, g, g, a); }

// The menu font stands in for the desktop's interface face.
Font menuFont(double size, bool bold) { return uiFont(size, bold ? 700 : 400); }

TextStyle style(Font f, Color c) { return TextStyle{f, c, 0}; }

// src laid over dst at (x, y) (top-down), scaled by `scale`, with an opacity.
void place(Image& dst, const Image& src, double x, double y, double opacity = 1) {
    raster::overPlaced(dst, src.view(), {1, x, y}, opacity);
}

}  // namespace

// The picture mirrored top to bottom, faded from `alpha` at its top edge to nothing at `fadeTo`
// of its height.
Image reflection(const Image& icon, double alpha, double fadeTo) {
    Image out(icon.width(), icon.height(), PixelFormat::bgra8);
    for (int y = 0; y < icon.height(); ++y) {
        // The clamp matters below the fade's end, where the factor turns negative. For a 116 px
        // icon with alpha 0.4 and fadeTo 0.45 the fade ends at 52.2 px: row 26 gets about 0.2, row
        // 53 and below get 0.
        const double k = std::clamp(alpha * (1 - y / (fadeTo * icon.height())), 0.0, 1.0);
        const std::uint8_t* s = icon.row(icon.height() - 1 - y);
        std::uint8_t* d = out.row(y);
        // All four channels are scaled alike because the pixels are premultiplied; scaling alpha
        // alone would leave the colours too bright.
        for (int i = 0; i < 4 * icon.width(); ++i) d[i] = static_cast<std::uint8_t>(std::lround(s[i] * k));
    }
    return out;
}

ClockReading localNow() {
    static std::mutex guard;  // std::localtime shares one result buffer
    const std::time_t now = std::time(nullptr);
    // Held until the fields are copied into the result, since another call here would overwrite
    // the shared buffer.
    std::lock_guard lock(guard);
    const std::tm* tm = std::localtime(&now);
    if (!tm) return {};
    return {tm->tm_wday, tm->tm_hour, tm->tm_min};
}

std::string clockText(const ClockReading& c) {
    static const std::array<const char*, 7> days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    // The double remainder brings negative values into range too: hour -1 becomes 23, weekday -1
    // becomes Saturday. Hours 0 and 12 both print as 12, told apart by AM and PM. A minute of 60
    // wraps to 00 without moving the hour on.
    const int hour = ((c.hour % 24) + 24) % 24;
    const int h12 = hour % 12 == 0 ? 12 : hour % 12;
    return text::format("%s %d:%02d %s", days[((c.weekday % 7) + 7) % 7], h12, ((c.minute % 60) + 60) % 60,
                        hour < 12 ? "AM" : "PM");
}

// Measures again after each step, as width need not shrink evenly with size. A line still too wide
// at the smallest size is returned as it is, so callers can't rely on the width being met. A size
// of 14.5 may step to 13.5.
TextStyle fit(const std::string& text, Font font, Color color, double width) {
    TextStyle line = style(font, color);
    if (measureLine(text, line).width <= width || line.font.size <= 14) return line;
    while (true) {
        line.font.size -= 1;
        if (measureLine(text, line).width <= width || line.font.size <= 14) return line;
    }
}

std::optional<Color> hexColor(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Refuses an empty text and a lone sign.
    if (i == text.size()) return std::nullopt;
    unsigned long long value = 0;
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        int digit;
        if (ch >= '0' && ch <= '9')
            digit = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            digit = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            digit = ch - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
        // Checked after each digit, so the value never gets near the 64-bit limit however long the
        // text is. Leading zeros don't count towards the limit.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    // A minus sign is accepted only before zero.
    if (negative && value != 0) return std::nullopt;
    // Short forms are not expanded: "FFF" gives 000FFF, and "80FF0000" gives FF0000.
    return rgb(static_cast<unsigned>(value & 0xFFFFFF));
}

Image brandIcon(const Brand& brand, double size) {
    // Each colour falls back on its own, so one bad value doesn't discard the other.
    const Color top = hexColor(brand.top).value_or(rgb(0x4A4A50));
    const Color bottom = hexColor(brand.bottom).value_or(rgb(0x08080A));
    return iconTile(size, top, bottom, symbol_names::iconKey(brand.symbol));
}

Image brandIconPicture(const Brand& brand, double size, std::string* refusal, IconFit fit) {
    if (!brand.icon || brand.icon->empty()) return brandIcon(brand, size);
    try {
        const Image picture = readPicture(*brand.icon, 4096);
        Image tile(static_cast<int>(std::ceil(size)), static_cast<int>(std::ceil(size)), PixelFormat::bgra8);
        if (fit == IconFit::stretch) {
            raster::stretch(picture.view(), tile);
            return tile;
        }
        // The longer side is scaled to `size` and the other centred: a 1000 × 500 picture at size
        // 300 gets k = 0.3, becomes 300 × 150 and sits at (0, 75).
        const double k = size / std::max(picture.width(), picture.height());
        raster::overPlaced(tile, picture.view(),
                           {k, (size - picture.width() * k) / 2, (size - picture.height() * k) / 2}, 1);
        return tile;
    } catch (const ImageError& e) {
        // Written only on refusal; after a success the caller's string keeps its old content.
        if (refusal) *refusal = std::string("brand icon refused, the default icon is drawn: ") + e.what();
        return brandIcon(brand, size);
    }
}

Image makeWindowShadow() {
    // The canvas is the 940 × 1781 window plus 100 px on each side, so whoever lays it must
    // subtract 100 px, scaled with the window, from the window's corner.
    return canvas(1140, 1981, [](Painter& p, double, double) {
        p.fillRoundRectShadowed({100, 100, 940, 1781}, 12, Color{0, 0, 0, 1}, Shadow{Color{0, 0, 0, 0.75}, 60, 0, 28});
    });
}

Image makeMenubar(const Brand& brand, const ClockReading& clock) {
    return canvas(1080, 52, [&](Painter& p, double, double) {
        p.vertical({0, 0, 1080, 44}, {{0, grey(247, 0.96)}, {1, grey(218, 0.96)}});
        p.fillRect({0, 42.5, 1080, 1.5}, grey(95));
        // The bar proper is 44 px high; the last 8 px of the canvas hold its shadow on whatever
        // lies below.
        p.vertical({0, 44, 1080, 8}, {{0, Color{0, 0, 0, 0.25}}, {1, Color{0, 0, 0, 0}}});
        const Color ink = grey(17);
        if (brand.symbol == "tavo")
            p.tavoMark({18, 5, 34, 34}, ink, false);
        else
            p.symbol(symbol_names::iconKey(brand.symbol), 35, 22, 22, ink, 600);
        const Shadow edge{kWhite.withAlpha(0.8), 0, 0, -1};
        double x = 66;
        const std::array<std::string, 6> titles{brand.name, "File", "Edit", "View", "Window", "Help"};
        for (std::size_t i = 0; i < titles.size(); ++i) {
            const double w = p.text(titles[i], style(menuFont(25, i == 0), ink), x, 7, edge);
            x += w + 30;
        }
        const Rect s{1030, 3, 40, 38};
        p.blue(s, 7);
        p.symbol("search", s.midX(), s.midY(), 19, kWhite, 700);
        const std::string time = clockText(clock);
        const TextStyle clockStyle = style(menuFont(25, false), ink);
        const double c = measureLine(time, clockStyle).width;
        // The right side is laid out from the search block leftwards, because the clock's width
        // varies. A clock 140 px wide starts at 868, the battery is then centred at 833 and the
        // wireless symbol at 783.
        p.text(time, clockStyle, 1030 - 22 - c, 7, edge);
        double r = 1030 - 22 - c - 20;
        // The catalogue's symbols are drawn about as wide as they are high.
        const double bw = 30, ww = 26;
        p.symbol("battery-full", r - bw / 2, 22, 22, ink, 400);
        r -= bw + 22;
        p.symbol("wireless", r - ww / 2, 22, 22, ink, 400);
    });
}

Image makeDock(const Brand& brand) {
    Image dock = canvas(1080, 158, [](Painter& p, double, double) {
        const Rect r{87, 90.48, 906, 54};
        const std::vector<Point> shelf{{r.x + 40, r.y}, {r.maxX() - 40, r.y}, {r.maxX(), r.maxY()}, {r.x, r.maxY()}};
        // The clip to the trapezoid is undone before the outline is stroked, or the outer half of
        // the 2 px line would be cut away.
        p.save();
        p.clipPolygon(shelf);
        p.vertical(r, {{0, kWhite.withAlpha(0.55)}, {0.5, kWhite.withAlpha(0.18)}, {1, kWhite.withAlpha(0.3)}});
        p.restore();
        std::vector<Point> closed = shelf;
        closed.push_back(shelf.front());
        p.strokeLine(closed, kWhite.withAlpha(0.85), 2);
        p.fillRect({r.x, r.maxY(), r.w, 7}, kWhite.withAlpha(0.35));
    });
    struct Slot {
        const char* symbol;
        unsigned top, bottom;
    };
    // The slot without a symbol is the brand's. As the third one it starts at 157 + 2 · 130 = 417,
    // the x of kDockBrand, so moving it means changing that constant as well.
    const std::array<Slot, 6> slots{Slot{"folder", 0x7CC2FF, 0x1560C9},
                                    Slot{"envelope", 0x9FD8FF, 0x2B7FD6},
                                    Slot{nullptr, 0, 0},
                                    Slot{"music-note", 0xFF8FB1, 0xD21F5A},
                                    Slot{"aperture", 0xFFD36B, 0xF07A12},
                                    Slot{"trash", 0xD9DDE3, 0x7D8590}};
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const Image icon = slots[i].symbol
                               ? iconTile(116, rgb(slots[i].top), rgb(slots[i].bottom), std::string(slots[i].symbol))
                               : brandIcon(brand, 116);
        const double x = 157 + 130.0 * static_cast<double>(i);
        // Icon bottom 48.96 px above the picture's bottom; its reflection starts 2.32 px below.
        const double iconTop = 158 - 48.96 - 116;
        place(dock, reflection(icon, 0.4, 0.45), x, 158 - 48.96 + 2.32);
        place(dock, icon, x, iconTop);
    }
    const Image glow = canvas(40, 40, [](Painter& p, double, double) {
        p.radial({0, 0, 40, 40}, {{0, kWhite}, {0.3, rgb255(127, 212, 255, 0.9)}, {1, rgb255(42, 140, 255, 0)}},
                 {20, 20}, 0, {20, 20}, 18);
    });
    // Centred at x = 475, the middle of the brand's icon (417 + 58), and laid last so that no
    // reflection covers it.
    place(dock, glow, 455, 158 - 8.64 - 40);
    return dock;
}

Image makeTitlebar(const std::string& title) {
    return canvas(940, 52, [&](Painter& p, double, double) {
        p.vertical({0, 0, 940, 52}, {{0, grey(234)}, {0.5, grey(211)}, {1, grey(194)}});
        p.fillRect({0, 0, 940, 1.5}, kWhite.withAlpha(0.9));
        p.fillRect({0, 50.5, 940, 1.5}, grey(106));
        p.windowLight({28, 26}, 25, rgb255(242, 64, 58), rgb255(143, 20, 16));
        p.windowLight({62, 26}, 25, rgb255(246, 185, 43), rgb255(154, 101, 5));
        p.windowLight({96, 26}, 25, rgb255(70, 197, 53), rgb255(22, 112, 13));
        // At most 680 px centred in 940 starts at 130, to the right of the third light.
        const TextStyle line = fit(title, menuFont(24, false), grey(30), 680);
        const double w = measureLine(title, line).width;
        p.text(title, line, (940 - w) / 2, 12, Shadow{kWhite.withAlpha(0.85), 0, 0, -1});
    });
}

Image makeBottomBar() {
    return canvas(940, 58, [](Painter& p, double, double) {
        p.vertical({0, 0, 940, 58}, {{0, grey(226)}, {0.6, grey(189)}, {1, grey(169)}});
        p.fillRect({0, 0, 940, 1.5}, grey(122));
        p.fillRect({0, 1.5, 940, 1}, kWhite.withAlpha(0.7));
        p.fillRect({30, 19, 7, 21}, grey(42));
        p.fillRect({43, 19, 7, 21}, grey(42));
        // The groove for the progress fill, which film_look.cpp lays at the same x, height and
        // full width of 640; both must change together.
        const Rect t{150, 23, 640, 13};
        p.save();
        p.clipRoundRect(t, 6.5);
        p.vertical(t, {{0, grey(110)}, {1, grey(184)}});
        p.restore();
        p.strokeRoundRect(t, 6.5, grey(85), 1);
    });
}

}  // namespace tavo::Promo::FilmChrome
