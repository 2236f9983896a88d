/*
 * Draws a shape into an off-screen picture, derives a tinted and blurred shadow from that
 * picture's alpha, and lays both on the caller's painter, shadow first. Both pictures share one
 * pixel size and ratio, so the same top-left corner places them and the offset moves only the
 * shadow.
 */
#include "app/theme/shadow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <QImage>

#include "platform/image/raster.h"

namespace tavo::app {

void drawWithShadow(QPainter& painter, const QRectF& area, const QColor& color, double blur, QPointF offset,
                    const std::function<void(QPainter&)>& draw) {
    if (!(area.width() > 0) || !(area.height() > 0) || !std::isfinite(blur) || blur < 0) return;
    const double ratio = painter.device() ? std::max(1.0, painter.device()->devicePixelRatioF()) : 1.0;
    // Sigma is blur / 2, so 1.5 times blur leaves three sigmas of room, plus 2 points: a blur of
    // 10 gives 17 on each side.
    const double margin = std::ceil(blur * 1.5 + 2);
    const QRectF box = area.adjusted(-margin, -margin, margin, margin);
    const int width = static_cast<int>(std::ceil(box.width() * ratio));
    const int height = static_cast<int>(std::ceil(box.height() * ratio));
    // Past 8192 pixels on a side nothing is drawn, the shape included.
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return;

    QImage shape(width, height, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    shape.setDevicePixelRatio(ratio);
    {
        QPainter q(&shape);
        q.setRenderHint(QPainter::Antialiasing);
        q.translate(-box.topLeft());
        draw(q);
    }

    // The shadow: the shape's alpha, blurred, in the shadow colour (premultiplied). In whole
    // numbers: one multiply per channel, as the views over the live picture paint it often.
    Image alpha(width, height, PixelFormat::bgra8);
    const double a = std::clamp(color.alphaF(), 0.0f, 1.0f);
    // Each channel's premultiplied value at full alpha, in 1/65536 steps.
    const auto scaled = [a](double channel) { return static_cast<std::uint32_t>(std::lround(channel * a * 65536)); };
    const std::uint32_t kb = scaled(color.blueF()), kg = scaled(color.greenF()), kr = scaled(color.redF());
    const std::uint32_t ka = scaled(1.0);
    // Adding 32768 rounds to nearest: blue 0.5 at alpha 0.5 gives k = 16384, and an alpha byte of
    // 255 becomes 64. The largest product, 65536 × 255, fits in 32 bits.
    const auto channel = [](std::uint32_t k, std::uint32_t alphaByte) {
        return static_cast<std::uint8_t>((k * alphaByte + 32768) >> 16);
    };
    for (int y = 0; y < height; ++y) {
        const auto* src = shape.constScanLine(y);
        auto* dst = alpha.row(y);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t s = src[4 * x + 3];
            dst[4 * x + 0] = channel(kb, s);
            dst[4 * x + 1] = channel(kg, s);
            dst[4 * x + 2] = channel(kr, s);
            dst[4 * x + 3] = channel(ka, s);
        }
    }
    // Sigma in pixels: blur 10 at ratio 2 gives 10.
    if (blur > 0) raster::gaussianBlur(alpha, blur / 2 * ratio, raster::Edge::transparent);
    QImage shadow(width, height, QImage::Format_ARGB32_Premultiplied);
    // Copied row by row, as the two images may pad their rows differently.
    for (int y = 0; y < height; ++y) std::memcpy(shadow.scanLine(y), alpha.row(y), static_cast<size_t>(width) * 4);
    shadow.setDevicePixelRatio(ratio);

    painter.drawImage(box.topLeft() + offset, shadow);
    painter.drawImage(box.topLeft(), shape);
}

}  // namespace tavo::app
