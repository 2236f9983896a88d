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

}  // namespace tavo::Drawing::detail
