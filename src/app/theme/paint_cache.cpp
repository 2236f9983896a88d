#include "app/theme/paint_cache.h"

#include <algorithm>
#include <cmath>

namespace tavo::app {

void PaintCache::paint(QPainter& painter, QSize size, double ratio, std::uint64_t key,
                       const std::function<void(QPainter&)>& draw) {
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
        ++draws_;
    }
    painter.drawImage(QPointF(0, 0), picture_);
}

}  // namespace tavo::app
