// Symbol glyphs by name for the studio's views, drawn from the one vector catalogue of the
// drawing kit (the promo film draws the same glyphs), so a symbol looks alike in the app and in
// the films. An unknown name draws nothing.
#pragma once

#include <string>

#include <QColor>
#include <QPainter>
#include <QPointF>

namespace tavo::app::Symbols {

bool has(const std::string& name);

// Draws the symbol `size` points high centred on `centre`, in `color` times `opacity`, with
// strokes of the CSS weight (400 regular, 600 semibold, 700 bold). The glyph is rendered at the
// painter's device pixel ratio, so it stays sharp on dense displays.
void draw(QPainter& painter, const std::string& name, double size, QPointF centre, const QColor& color,
          double opacity = 1, int weight = 600);

}  // namespace tavo::app::Symbols
