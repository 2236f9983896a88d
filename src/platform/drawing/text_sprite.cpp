/*
 * Measures, shortens and draws lines made of coloured runs, all set by one layout helper so that
 * measured and drawn widths agree. A sprite is composed from two surfaces: one holds the optional
 * backdrop, the other only the letters. The letters' alpha is the source of every shadow, which is
 * why they are kept apart until the end. Each shadow pass then lays its shadow and the letters
 * over the picture, in the order given.
 */
#include "platform/drawing/text_sprite.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/drawing/cairo_surface.h"
#include "platform/drawing/pango_fonts.h"
#include "platform/image/raster.h"

namespace tavo::Drawing {

namespace {

constexpr int kMaxSpriteSide = 16384;  // larger sprites are refused rather than allocated

using detail::Surface;

// A layout of the runs joined, each in its colour, with the tracking after every character.
PangoLayout* lineLayout(cairo_t* cr, const std::vector<TextRun>& runs, const Font& font, double tracking) {
    std::string text;
    // One layout for the joined text lets the line advance as a whole, whatever its colours.
    for (const TextRun& r : runs) text += r.text;
    PangoLayout* layout = detail::makeLayout(cr, text, font);
    PangoAttrList* attrs = pango_attr_list_new();
    PangoAttribute* spacing = pango_attr_letter_spacing_new(static_cast<int>(std::lround(tracking * PANGO_SCALE)));
    pango_attr_list_insert(attrs, spacing);
    // Pango's attribute ranges are byte offsets with the end excluded: runs "ab" and "é" get 0–2
    // and 2–4, as "é" takes two bytes.
    std::size_t at = 0;
    for (const TextRun& r : runs) {
        PangoAttribute* fg = pango_attr_foreground_new(detail::colorChannel(r.color.r), detail::colorChannel(r.color.g),
                                                       detail::colorChannel(r.color.b));
        fg->start_index = static_cast<guint>(at);
        fg->end_index = static_cast<guint>(at + r.text.size());
        pango_attr_list_insert(attrs, fg);
        PangoAttribute* alpha = pango_attr_foreground_alpha_new(detail::colorChannel(r.color.a));
        alpha->start_index = fg->start_index;
        alpha->end_index = fg->end_index;
        pango_attr_list_insert(attrs, alpha);
        at += r.text.size();
    }
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    return layout;
}

}  // namespace

double lineWidth(const std::string& utf8, const Font& font, double tracking) {
    Surface s(1, 1);
    PangoLayout* layout = lineLayout(s.cr, {{utf8, Color{}}}, font, tracking);
    const double w = detail::logicalSize(layout).width;
    g_object_unref(layout);
    return w;
}

// Searches by halves for the longest beginning that fits together with the ellipsis, taking it
// that a longer beginning is wider. When not even one character fits, the ellipsis alone is
// returned, without a check of its width.
std::string ellipsized(const std::string& utf8, const Font& font, double tracking, double width) {
    if (lineWidth(utf8, font, tracking) <= width) return utf8;
    // Cut points at the starts of UTF-8 characters.
    std::vector<std::size_t> cuts;
    // Bytes of the form 10xxxxxx continue a character: of "é" (C3 A9) only C3 gives a cut.
    for (std::size_t i = 0; i < utf8.size(); ++i)
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) cuts.push_back(i);
    // With five characters of which two fit, mid 2 raises lo to 2, mid 3 lowers hi to 3, and two
    // are kept. The first hi stands for the whole text, already found too wide, and is never used
    // as an index.
    std::size_t lo = 0, hi = cuts.size();  // keep cuts[lo] characters: fits; cuts[hi]: too wide
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (lineWidth(utf8.substr(0, cuts[mid]) + "\u2026", font, tracking) <= width)
            lo = mid;
        else
            hi = mid;
    }
    // An empty text has no cuts, so cuts[lo] must not be read for it.
    return utf8.substr(0, lo < cuts.size() ? cuts[lo] : 0) + "\u2026";
}

double capHeight(const Font& font) {
    Surface s(1, 1);
    PangoLayout* layout = detail::makeLayout(s.cr, "H", font);
    PangoRectangle ink{};
    pango_layout_get_extents(layout, &ink, nullptr);
    const double baseline = pango_layout_get_baseline(layout);
    g_object_unref(layout);
    // Both values run down from the layout's top: a baseline at 20480 and ink starting at 6144
    // give 14 pixels.
    return (baseline - ink.y) / PANGO_SCALE;
}

Image drawSprite(const SpriteDrawing& d) {
    if (d.width <= 0 || d.height <= 0 || d.width > kMaxSpriteSide || d.height > kMaxSpriteSide)
        throw DrawingError("no context");
    Surface out(d.width, d.height), text(d.width, d.height);
    if (!out.ok() || !text.ok()) throw DrawingError("no context");

    if (d.backdrop) {
        // A soft dark ellipse inscribed in the sprite, darkest in the middle.
        cairo_save(out.cr);
        cairo_translate(out.cr, d.width / 2.0, d.height / 2.0);
        // The circle's radius is half the height, and the stretch carries it to half the width: at
        // 400 × 100, 50 times 4 reaches 200.
        cairo_scale(out.cr, static_cast<double>(d.width) / d.height, 1);
        cairo_pattern_t* g = cairo_pattern_create_radial(0, 0, 0, 0, 0, d.height / 2.0);
        cairo_pattern_add_color_stop_rgba(g, 0, 0, 0, 0, 0.3);
        cairo_pattern_add_color_stop_rgba(g, 0.55, 0, 0, 0, 0.14);
        cairo_pattern_add_color_stop_rgba(g, 1, 0, 0, 0, 0);
        cairo_pattern_set_extend(g, CAIRO_EXTEND_NONE);
        cairo_set_source(out.cr, g);
        cairo_paint(out.cr);
        cairo_pattern_destroy(g);
        cairo_restore(out.cr);
    }

    for (const SpriteLine& line : d.lines) {
        PangoLayout* layout = lineLayout(text.cr, line.runs, d.font, d.tracking);
        const double baseline = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
        // Pango places a layout by its top, so its own baseline is taken off: for a line baseline
        // of 80 and a layout baseline of 22.5 the top goes to 57.5.
        cairo_move_to(text.cr, line.x, line.baseline - baseline);
        pango_cairo_show_layout(text.cr, layout);
        g_object_unref(layout);
    }

    Image picture = out.pixels();
    const Image letters = text.pixels();
    Image coverage(d.width, d.height, PixelFormat::gray8);
    Image shadow(d.width, d.height, PixelFormat::bgra8);
    for (const TextShadow& pass : d.passes) {
        for (int y = 0; y < d.height; ++y) {
            const std::uint8_t* s = letters.row(y);
            std::uint8_t* c = coverage.row(y);
            // Byte 3 of a BGRA pixel is its alpha, so half-transparent letters cast a weaker
            // shadow. The blur overwrites the coverage, so each pass must copy it again.
            for (int x = 0; x < d.width; ++x) c[x] = s[4 * x + 3];
        }
        raster::gaussianBlur(coverage, pass.blur / 2, raster::Edge::transparent);
        for (int y = 0; y < d.height; ++y) {
            const std::uint8_t* c = coverage.row(y);
            std::uint8_t* s = shadow.row(y);
            for (int x = 0; x < d.width; ++x) {
                // Premultiplied black is zero in its colour bytes at any alpha; only the alpha
                // varies, and a coverage of 200 at 0.35 gives 70.
                s[4 * x] = s[4 * x + 1] = s[4 * x + 2] = 0;
                s[4 * x + 3] = static_cast<std::uint8_t>(std::lround(c[x] * std::clamp(pass.alpha, 0.0, 1.0)));
            }
        }
        raster::overPlaced(picture, shadow.view(), {1, pass.dx, pass.dy}, 1);
        // The letters go on again after each shadow, or a later shadow would darken those of the
        // pass before. Their soft edges grow more solid with each pass.
        raster::over(picture, letters.view());
    }
    // Without passes the loop never lays the letters down, so they are added here once.
    if (d.passes.empty()) raster::over(picture, letters.view());
    return picture;
}

}  // namespace tavo::Drawing
