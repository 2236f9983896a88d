// A view drawn over the live picture is painted again every time the picture beneath it
// changes, up to 60 times a second, though it looks the same each time. PaintCache keeps what
// it drew as a picture at the device's pixel ratio and lays that down instead, until the size,
// the ratio or the key changes (the key names everything else the drawing depends on).
#pragma once

#include <cstdint>
#include <functional>

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSize>

namespace tavo::app {

// Draws the `source` pixels of `image` into `target` (points) a few rows at a time. Qt's raster
// engine splits any picture it lays down over more than about a hundred rows across its thread
// pool, waking every thread of it each time; for the few hundred rows of a view drawn up to 30
// times a second those wake-ups cost more processor time than the copying itself.
void drawInBands(QPainter& painter, const QRectF& target, const QImage& image, const QRectF& source);

class PaintCache {
public:
    // Lays down the picture of `draw` for a view of `size` points at `ratio` pixels per point,
    // drawing it anew only when the size, ratio or key changed. `draw` paints in points. With an
    // `opacity` below 1 the picture is laid down faded as a whole, from a faded copy kept beside
    // it: a picture drawn at an opacity is blended piece by piece on every paint, which costs
    // many times a plain copy's time.
    void paint(QPainter& painter, QSize size, double ratio, std::uint64_t key,
               const std::function<void(QPainter&)>& draw, double opacity = 1);
    // The next paint draws anew.
    void invalidate() { picture_ = QImage(), faded_ = QImage(); }
    // How many times the picture was drawn (for tests).
    int draws() const { return draws_; }

private:
    QImage picture_;
    QImage faded_;  // picture_ at fadedOpacity_
    double fadedOpacity_ = 1;
    QSize size_;
    double ratio_ = 0;
    std::uint64_t key_ = 0;
    int draws_ = 0;
};

}  // namespace tavo::app
