// The status island on a real X server: clicks made with XTest on the panel's transparent rest
// reach the window below it, and the pill takes its own click.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

#include "app/overlays/x_pointer.h"
#include "app/studio_chrome/island.h"
#include "app/studio_chrome/studio_chrome_test_support.h"

namespace tavo::app {
namespace {

// A plain window under everything that notes where it was clicked.
class Below : public QWidget {
public:
    Below() {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(40, 150, 90));
        setPalette(p);
    }
    std::vector<QPoint> clicks;

protected:
    void mousePressEvent(QMouseEvent* e) override { clicks.push_back(e->globalPosition().toPoint()); }
};

TEST(IslandClicks, TheTransparentRestLetsClicksThrough) {
    testing::qtApp();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    testing::XPointer pointer;
    ASSERT_TRUE(pointer.ok());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    Below below;
    below.setGeometry(screen);
    below.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));

    auto studio = testing::makeStudio();
    testing::FakeStudioActions actions(*studio);
    testing::startRecording(*studio);
    PanelStack panels;
    IslandWindow island(panels);
    island.show(screen, actions);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(island.panel()));
    QTest::qWait(400);  // the fade in

    const QPoint origin = island.panel()->geometry().topLeft();
    auto click = [&](QPointF local) {
        const QPoint at = origin + local.toPoint();
        pointer.click(at.x(), at.y());
        QTest::qWait(200);
        return at;
    };
    // Beside the pill and well under it, inside the panel: the window below gets the click.
    for (QPointF local : {QPointF(30, 20), QPointF(320, 200), QPointF(600, 300)}) {
        below.clicks.clear();
        const QPoint at = click(local);
        ASSERT_EQ(below.clicks.size(), 1u) << local.x() << "," << local.y();
        EXPECT_EQ(below.clicks[0], at);
    }
    EXPECT_TRUE(actions.calls.empty());

    below.clicks.clear();
    click(island.view()->layout().pill.center());
    EXPECT_TRUE(below.clicks.empty());
    EXPECT_EQ(actions.calls, std::vector<std::string>{"stopRecording"});
}

}  // namespace
}  // namespace tavo::app
