/*
 * Keeps a drawing as a premultiplied picture and lays it down in short horizontal bands. A paint
 * first renews the picture if it is null or its size, ratio or key differ, then settles the
 * opacity, and then lays down either the picture or a faded copy made from it. The two are tied:
 * renewing the picture drops the faded copy.
 */
#include "app/theme/paint_cache.h"

#include <algorithm>
#include <cmath>

namespace tavo::app {

void drawInBands(QPainter& painter, const QRectF& target, const QImage& image, const QRectF& source) {
    constexpr int bandRows = 64;
    if (source.isEmpty() || target.isEmpty()) return;
    // Target points per source row: 200 rows laid over 100 points give 0.5, so three bands of 64
    // rows cover 32 points each and the last 8 rows cover 4.
    const double k = target.height() / source.height();
    for (double y = source.top(); y < source.bottom(); y += bandRows) {
        const double rows = std::min<double>(bandRows, source.bottom() - y);
        painter.drawImage(QRectF(target.left(), target.top() + (y - source.top()) * k, target.width(), rows * k), image,
                          QRectF(source.left(), y, source.width(), rows));
    }
}

void PaintCache::paint(QPainter& painter, QSize size, double ratio, std::uint64_t key,
                       const std::function<void(QPainter&)>& draw, double opacity) {
    if (size.isEmpty() || !(ratio > 0) || !std::isfinite(ratio)) return;
    if (picture_.isNull() || size != size_ || ratio != ratio_ || key != key_) {
        const int w = static_cast<int>(std::ceil(size.width() * ratio));
        const int h = static_cast<int>(std::ceil(size.height() * ratio));
        picture_ = QImage(std::max(1, w), std::max(1, h), QImage::Format_ARGB32_Premultiplied);
        picture_.setDevicePixelRatio(ratio);
        picture_.fill(Qt::transparent);
        {
            QPainter q(&picture_);
            draw(q);
        }
        size_ = size, ratio_ = ratio, key_ = key;
        faded_ = QImage();
        ++draws_;
    }
    // Settled only after the renewal, so a paint at opacity 0 still fills the cache. NaN or
    // infinity counts as fully opaque.
    opacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1.0;
    if (opacity <= 0) return;
    const QRectF whole(QPointF(0, 0), picture_.deviceIndependentSize());
    if (opacity >= 1) {
        drawInBands(painter, whole, picture_, picture_.rect());
        return;
    }
    if (faded_.isNull() || fadedOpacity_ != opacity) {
        faded_ = QImage(picture_.size(), QImage::Format_ARGB32_Premultiplied);
        faded_.setDevicePixelRatio(ratio_);
        faded_.fill(Qt::transparent);
        QPainter q(&faded_);
        q.setOpacity(opacity);
        q.drawImage(QPointF(0, 0), picture_);
        fadedOpacity_ = opacity;
    }
    drawInBands(painter, whole, faded_, faded_.rect());
}

}  // namespace tavo::app
