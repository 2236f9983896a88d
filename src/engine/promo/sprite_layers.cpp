#include "engine/promo/sprite_layers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tavo::Promo {

namespace {

// Premultiplied source-over of one pixel.
inline void blend(std::uint8_t* d, const std::uint32_t s[4]) {
    const std::uint32_t inv = 255 - s[3];
    for (int c = 0; c < 4; ++c) d[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, s[c] + (d[c] * inv + 127) / 255));
}

}  // namespace

void overSprite(Image& out, const Image& sprite, const raster::Placement& p, double opacity) {
    if (sprite.empty() || !(opacity > 0)) return;
    if (p.scale != 1) {
        raster::overPlaced(out, sprite.view(), p, opacity);
        return;
    }
    if (!std::isfinite(p.dx) || !std::isfinite(p.dy)) return;
    const long ox = std::lround(p.dx), oy = std::lround(p.dy);
    const long x0 = std::max(0L, ox), x1 = std::min<long>(out.width(), ox + sprite.width());
    const long y0 = std::max(0L, oy), y1 = std::min<long>(out.height(), oy + sprite.height());
    if (x0 >= x1 || y0 >= y1) return;
    const std::uint32_t k = static_cast<std::uint32_t>(std::lround(std::min(opacity, 1.0) * 256));
    for (long y = y0; y < y1; ++y) {
        const std::uint8_t* s = sprite.row(static_cast<int>(y - oy)) + 4 * (x0 - ox);
        std::uint8_t* d = out.row(static_cast<int>(y)) + 4 * x0;
        for (long x = x0; x < x1; ++x, s += 4, d += 4) {
            if (s[3] == 0) continue;
            if (k == 256 && s[3] == 255) {
                std::memcpy(d, s, 4);
                continue;
            }
            const std::uint32_t px[4] = {(s[0] * k + 128) >> 8, (s[1] * k + 128) >> 8, (s[2] * k + 128) >> 8,
                                         (s[3] * k + 128) >> 8};
            if (px[3]) blend(d, px);
        }
    }
}

void blitRounded(Image& out, const Image& pic, int x, int y, int cornerRows) {
    const int x0 = std::max(0, x), x1 = std::min(out.width(), x + pic.width());
    if (x0 >= x1) return;
    for (int r = 0; r < pic.height(); ++r) {
        const int oy = y + r;
        if (oy < 0 || oy >= out.height()) continue;
        const std::uint8_t* s = pic.row(r) + 4 * (x0 - x);
        std::uint8_t* d = out.row(oy) + 4 * x0;
        if (r >= cornerRows && r < pic.height() - cornerRows) {
            std::memcpy(d, s, static_cast<std::size_t>(4 * (x1 - x0)));
            continue;
        }
        for (int i = 0; i < x1 - x0; ++i) {
            const std::uint32_t px[4] = {s[4 * i], s[4 * i + 1], s[4 * i + 2], s[4 * i + 3]};
            if (px[3] == 255) std::memcpy(d + 4 * i, s + 4 * i, 4);
            else if (px[3]) blend(d + 4 * i, px);
        }
    }
}

}  // namespace tavo::Promo
