// A panel that moves and changes its shape together passes only through placements that show
// nothing the old or the new placement does not show: a compositing manager may paint any of
// them, and screen capture clears only the ones it sees.

#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <QRegion>

#include "app/overlays/overlay_panel.h"

namespace tavo::app {
namespace {

using Placement = OverlayPanel::Placement;

// The screen pixels a placement shows.
QRegion onScreen(const Placement& p) {
    const QRect all(QPoint(0, 0), p.geometry.size());
    QRegion shown;
    if (!p.shape)
        shown = all;
    else
        for (const QRect& r : *p.shape) shown += r.intersected(all);
    return shown.translated(p.geometry.topLeft());
}

// A panel of this size with a hole (window pixels), as the frame panel is while recording.
Placement ring(int x, int y, int width, int height, QRect hole) {
    const QRect outer(0, 0, width, height);
    return {QRect(x, y, width, height),
            std::vector<QRect>{QRect(0, 0, width, hole.top()),
                               QRect(0, hole.bottom() + 1, width, height - hole.bottom() - 1),
                               QRect(0, hole.top(), hole.left(), hole.height()),
                               QRect(hole.right() + 1, hole.top(), width - hole.right() - 1, hole.height())}};
}

TEST(PanelPlace, NoStepShowsMoreThanTheOldOrTheNewPlacement) {
    const struct {
        const char* name;
        Placement from, to;
        bool naiveShowsMore;  // moving first, then reshaping, would show more
    } cases[] = {
        // The frame following the pointer: its panel a pixel taller and the hole a row lower.
        {"follow", ring(698, 37, 491, 654, QRect(26, 52, 440, 576)), ring(708, 33, 492, 655, QRect(26, 52, 440, 577)),
         true},
        {"grows", ring(90, 110, 280, 290, QRect(26, 52, 228, 212)), ring(100, 100, 300, 300, QRect(26, 52, 248, 222)),
         true},
        {"shape appears",
         {QRect(10, 10, 200, 200), std::nullopt},
         ring(40, 0, 200, 200, QRect(20, 20, 160, 160)),
         true},
        {"shape goes", ring(40, 0, 200, 200, QRect(20, 20, 160, 160)), {QRect(10, 10, 200, 200), std::nullopt}, false},
        {"only moves", ring(0, 0, 100, 100, QRect(10, 10, 80, 80)), ring(5, 7, 100, 100, QRect(10, 10, 80, 80)), false},
        {"only reshapes", ring(0, 0, 100, 100, QRect(10, 10, 80, 80)), ring(0, 0, 100, 100, QRect(12, 9, 79, 80)),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRegion allowed = onScreen(c.from) + onScreen(c.to);
        const Placement naive{c.to.geometry, c.from.shape};
        EXPECT_EQ(!(onScreen(naive) - allowed).isEmpty(), c.naiveShowsMore);
        const std::vector<Placement> steps = OverlayPanel::steps(c.from, c.to);
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back(), c.to);
        Placement now = c.from;
        for (const Placement& step : steps) {
            // The server applies a geometry and a shape as two changes: each half is a state.
            const Placement moved{step.geometry, now.shape};
            EXPECT_TRUE((onScreen(moved) - allowed).isEmpty()) << "moved before reshaped";
            EXPECT_TRUE((onScreen(step) - allowed).isEmpty());
            now = step;
        }
    }
}

}  // namespace
}  // namespace tavo::app
