// The Pango font map pinned to the repository's fonts, shared by everything that sets text.
#pragma once

#include <pango/pangocairo.h>

#include <string>

#include "platform/drawing/canvas.h"

namespace tavo::Drawing::detail {

PangoFontMap* fontMap();

// A one-paragraph layout of `text` in `font` for drawing on `cr`; the caller unrefs it.
PangoLayout* makeLayout(cairo_t* cr, const std::string& text, const Font& font);

// The font's OpenType features (tabular digits) added to a layout's attribute list.
void addFeatures(PangoAttrList* attrs, const Font& font);

// A colour component (0…1, clamped) in Pango's 16 bits.
guint16 colorChannel(double v);

// A layout's logical size in pixels; its ink may reach beyond it.
struct LogicalSize {
    double width = 0, height = 0;
};
LogicalSize logicalSize(PangoLayout* layout);

}  // namespace tavo::Drawing::detail
