/*
 * Sets single lines of text through one Pango layout helper, then measures them, counts missing
 * glyphs or paints them. The measuring calls use a 1 × 1 surface because they need only a cairo
 * context, not room to draw. Painting sets each line afresh on a full-size surface and makes the
 * returned picture from its pixels. Every layout belongs to the function that asked for it and is
 * unreffed there.
 */
#include "platform/drawing/styled_text.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/drawing/cairo_surface.h"
#include "platform/drawing/pango_fonts.h"

namespace tavo::Drawing {

namespace {

constexpr int kMaxSide = 16384;  // larger pictures are refused rather than allocated

using detail::Surface;

// One line in the style's font and colour, the kern as Pango's letter spacing.
PangoLayout* styledLayout(cairo_t* cr, const std::string& text, const TextStyle& style) {
    PangoLayout* layout = detail::makeLayout(cr, text, style.font);
    PangoAttrList* attrs = pango_attr_list_new();
    // Pango counts in 1/1024 of a pixel, so a kern of 1.5 becomes 1536. No index range is set on
    // these attributes, so they cover the whole text.
    pango_attr_list_insert(attrs,
                           pango_attr_letter_spacing_new(static_cast<int>(std::lround(style.kern * PANGO_SCALE))));
    detail::addFeatures(attrs, style.font);
    pango_attr_list_insert(
        attrs, pango_attr_foreground_new(detail::colorChannel(style.color.r), detail::colorChannel(style.color.g),
                                         detail::colorChannel(style.color.b)));
    // Pango's foreground colour carries no alpha, hence a second attribute.
    pango_attr_list_insert(attrs, pango_attr_foreground_alpha_new(detail::colorChannel(style.color.a)));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    return layout;
}

}  // namespace

TextSize measureLine(const std::string& utf8, const TextStyle& style) {
    Surface s(1, 1);
    PangoLayout* layout = styledLayout(s.cr, utf8, style);
    const detail::LogicalSize logical = detail::logicalSize(layout);
    const TextSize size{logical.width, logical.height};
    g_object_unref(layout);
    return size;
}

int missingGlyphs(const std::string& utf8, const TextStyle& style) {
    Surface s(1, 1);
    PangoLayout* layout = styledLayout(s.cr, utf8, style);
    const int count = pango_layout_get_unknown_glyphs_count(layout);
    g_object_unref(layout);
    return count;
}

Image drawLines(int width, int height, const std::vector<PlacedLine>& lines) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) throw DrawingError("no context");
    Surface s(width, height);
    if (!s.ok()) throw DrawingError("no context");
    for (const PlacedLine& line : lines) {
        PangoLayout* layout = styledLayout(s.cr, line.text, line.style);
        // Pango hangs the layout by its top-left corner from the current point, not by its
        // baseline.
        cairo_move_to(s.cr, line.x, line.y);
        pango_cairo_show_layout(s.cr, layout);
        g_object_unref(layout);
    }
    // Cairo may hold back drawing, so it must be flushed before the pixels are read directly.
    cairo_surface_flush(s.surface);
    // The view borrows the surface's memory with cairo's own stride, so it is of use only while
    // the surface lives.
    ImageView view{width, height, cairo_image_surface_get_stride(s.surface), PixelFormat::bgra8,
                   cairo_image_surface_get_data(s.surface)};
    return Image::copyOf(view);
}

}  // namespace tavo::Drawing
