#include "app/app_shell/tray.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>

namespace tavo::app {
namespace {

// The icon must show its glyph at every tray size, in the glyph's colour, on its dark tile: a
// symbol name the drawing set does not know leaves an empty tile.
TEST(TrayIcon, EveryPhaseShowsItsGlyphAtEveryTraySize) {
    int argc = 1;
    char name[] = "tray_icon_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const struct {
        Phase phase;
        QColor glyph;
    } cases[]{{Phase::idle, QColor(230, 230, 230)},
              {Phase::framing, QColor(230, 230, 230)},
              {Phase::recording, QColor(235, 64, 52)},
              {Phase::review, QColor(230, 230, 230)}};
    for (const auto& c : cases) {
        const QIcon icon = Tray::icon(c.phase);
        for (int side : {16, 22, 32}) {
            const QImage img = icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(img.width(), side);
            int glyph = 0, tile = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    const QColor p = img.pixelColor(x, y);
                    if (p.alpha() < 250) continue;
                    const int d = std::abs(p.red() - c.glyph.red()) + std::abs(p.green() - c.glyph.green()) +
                                  std::abs(p.blue() - c.glyph.blue());
                    if (d < 40) ++glyph;
                    if (p.red() < 40 && p.green() < 40 && p.blue() < 40) ++tile;
                }
            EXPECT_GE(glyph, side * side / 20) << "phase " << int(c.phase) << " at " << side << " px";
            EXPECT_GE(tile, side * side / 5) << "phase " << int(c.phase) << " at " << side << " px";
        }
    }
}

}  // namespace
}  // namespace tavo::app
