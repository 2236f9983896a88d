#include "app/theme/symbols.h"

#include <cmath>
#include <map>
#include <tuple>

#include <QImage>

#include "platform/drawing/chrome_kit.h"

namespace tavo::app::Symbols {
namespace {

// The catalogue's glyph of `size` points spans its 24-unit grid scaled by size / 20.
constexpr double kGridSpan = 24.0 / 20.0;

using Key = std::tuple<std::string, int, QRgb, int, int>;  // name, size ×64, colour, weight, ratio ×64

QImage render(const std::string& name, double size, const QColor& color, int weight, double ratio) {
    const double side = std::ceil(size * kGridSpan * ratio) + 4;
    const Drawing::Color c{color.redF(), color.greenF(), color.blueF(), color.alphaF()};
    const Image picture = Drawing::Chrome::canvas(side, side, [&](Drawing::Chrome::Painter& p, double w, double h) {
        p.symbol(name, w / 2, h / 2, size * ratio, c, weight);
    });
    // Premultiplied BGRA rows are Qt's premultiplied ARGB32 on a little-endian machine.
    QImage out(picture.data(), picture.width(), picture.height(), static_cast<qsizetype>(picture.stride()),
               QImage::Format_ARGB32_Premultiplied);
    QImage owned = out.copy();
    owned.setDevicePixelRatio(ratio);
    return owned;
}

}  // namespace

bool has(const std::string& name) { return Drawing::Chrome::hasSymbol(name); }

void draw(QPainter& painter, const std::string& name, double size, QPointF centre, const QColor& color, double opacity,
          int weight) {
    if (!has(name) || !(size > 0) || !std::isfinite(size) || size > 2048) return;
    const double ratio = painter.device() ? std::max(1.0, painter.device()->devicePixelRatioF()) : 1.0;
    // The same few glyphs are drawn on every redraw of a view: keep them, within bounds.
    static std::map<Key, QImage> cache;
    const Key key{name, int(std::lround(size * 64)), color.rgba(), weight, int(std::lround(ratio * 64))};
    auto it = cache.find(key);
    if (it == cache.end()) {
        if (cache.size() > 128) cache.clear();
        it = cache.emplace(key, render(name, size, color, weight, ratio)).first;
    }
    const QImage& glyph = it->second;
    const QSizeF logical(glyph.width() / ratio, glyph.height() / ratio);
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(
        QRectF(centre.x() - logical.width() / 2, centre.y() - logical.height() / 2, logical.width(), logical.height()),
        glyph);
    painter.restore();
}

}  // namespace tavo::app::Symbols
