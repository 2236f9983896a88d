// Soft shadows under shapes drawn with QPainter, which has none of its own: the shape is drawn
// on a small picture, its alpha blurred (sigma = blur ÷ 2), tinted and laid under the shape.
#pragma once

#include <functional>

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace tavo::app {

// Runs `draw` (in the painter's coordinates) for the shapes inside `area`, with a shadow of
// `color` blurred by `blur` points and moved by `offset` under them.
void drawWithShadow(QPainter& painter, const QRectF& area, const QColor& color, double blur, QPointF offset,
                    const std::function<void(QPainter&)>& draw);

}  // namespace tavo::app
