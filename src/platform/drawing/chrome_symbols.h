// The chrome kit's symbol catalogue: glyphs of our own, drawn as Cairo paths on a 24-unit grid
// centred at (12, 12), and the path pieces the kit's drawing shares with them. For the drawing
// layer's own files only (it shows Cairo types); everything else asks Chrome::hasSymbol and
// Painter::symbol.
#pragma once

#include <cairo.h>

#include <initializer_list>
#include <numbers>
#include <string>

#include "platform/drawing/chrome_kit.h"

namespace tavo::Drawing::detail {

constexpr double kPi = std::numbers::pi;

// A rounded rectangle as a new sub-path; the corner's width and height are clamped to half the
// rectangle's width and height.
void roundRectPath(cairo_t* cr, const Chrome::Rect& r, double radius);
// Strokes the current path `w` wide with round caps and joins.
void stroke(cairo_t* cr, double w);
// A polyline through the points, starting a new sub-path.
void poly(cairo_t* cr, std::initializer_list<Point> pts);

// One symbol: draws with the current source; `w` is the stroke width in grid units.
using SymbolDraw = void (*)(cairo_t*, double w);
// The drawing of a name, or nullptr for a name the catalogue does not hold.
SymbolDraw findSymbol(const std::string& name);

}  // namespace tavo::Drawing::detail
