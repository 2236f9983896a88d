// A view drawn over the live picture is painted again every time the picture beneath it
// changes, up to 60 times a second, though it looks the same each time. PaintCache keeps what
// it drew as a picture at the device's pixel ratio and lays that down instead, until the size,
// the ratio or the key changes (the key names everything else the drawing depends on).
#pragma once

#include <cstdint>
#include <functional>

#include <QImage>
#include <QPainter>
#include <QSize>

namespace tavo::app {

class PaintCache {
public:
    // Lays down the picture of `draw` for a view of `size` points at `ratio` pixels per point,
    // drawing it anew only when the size, ratio or key changed. `draw` paints in points.
    void paint(QPainter& painter, QSize size, double ratio, std::uint64_t key,
               const std::function<void(QPainter&)>& draw);
    // The next paint draws anew.
    void invalidate() { picture_ = QImage(); }
    // How many times the picture was drawn (for tests).
    int draws() const { return draws_; }

private:
    QImage picture_;
    QSize size_;
    double ratio_ = 0;
    std::uint64_t key_ = 0;
    int draws_ = 0;
};

}  // namespace tavo::app
