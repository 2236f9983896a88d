// The settings menu popped up on a private X server without a compositing manager
// (scripts/with-display-and-sound), read back from the screen: over a white window its rounded
// corners show the window, not black, its panel is dark and its titles white, and the submenu
// opened from the keyboard looks the same. The screenshot goes to
// build/deck-and-review-pictures/settings-menu-x11.png.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include "app/deck_and_review/settings_menu.h"
#include "app/overlays/overlay_panel.h"
#include "app/overlays/overlay_test_support.h"

namespace tavo::app {
namespace {

namespace fs = std::filesystem;

QAction* find(QMenu& menu, const QString& title) {
    for (QAction* a : menu.actions())
        if (a->text() == title || (a->menu() && a->menu()->title() == title)) return a;
    return nullptr;
}

TEST(SettingsMenuOnScreen, DarkAndRoundOverAWhiteWindow) {
    testing::qtApp();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_FALSE(OverlayPanel::translucencyBlends()) << "this is the case without a compositing manager";
    auto studio = testing::makeStudio();
    const fs::path folder = studio->store().file().parent_path();

    QWidget backdrop(nullptr, Qt::FramelessWindowHint);
    backdrop.setAutoFillBackground(true);
    QPalette pal = backdrop.palette();
    pal.setColor(QPalette::Window, Qt::white);
    backdrop.setPalette(pal);
    backdrop.setGeometry(100, 100, 700, 800);
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));

    SettingsMenu::Input in;
    in.prefs = studio->prefs();
    in.prefs.clickZoom = true;
    in.cameras = {{"cam-1", "Integrated Camera"}};
    in.activeCamera = "cam-1";
    in.reelsAvailable = true;
    std::unique_ptr<QMenu> menu(SettingsMenu::build(SettingsMenu::entries(in), *studio, nullptr));
    menu->popup(QPoint(160, 140));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    // The submenu of the safe zones, opened as the keyboard opens it.
    QAction* zones = find(*menu, "Safe Zones");
    ASSERT_NE(zones, nullptr);
    menu->setActiveAction(zones);
    QTest::keyClick(menu.get(), Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return zones->menu()->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(zones->menu()));
    QTest::qWait(200);

    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0, 100, 100, 700, 800).toImage();
    const fs::path out = fs::path(TAVO_BINARY_DIR) / "deck-and-review-pictures";
    fs::create_directories(out);
    EXPECT_TRUE(screen.save(QString::fromStdString((out / "settings-menu-x11.png").string())));

    auto at = [&](QPoint global) { return qGray(screen.pixel(global - QPoint(100, 100))); };
    for (QMenu* m : {menu.get(), zones->menu()}) {
        SCOPED_TRACE(m->title().isEmpty() ? "the menu" : m->title().toStdString());
        const QRect g = m->geometry();
        // The right-hand corners: the submenu's left edge lies over its parent.
        EXPECT_EQ(at(g.topRight()), 255) << "a cut corner shows the window behind";
        EXPECT_EQ(at(g.bottomRight()), 255);
        EXPECT_LT(at(g.topLeft() + QPoint(g.width() / 2, 2)), 60) << "the panel is dark to its edge";
        // The first item: dark around a white title.
        const QRect first = m->actionGeometry(m->actions().front()).translated(g.topLeft());
        int brightest = 0, darkest = 255;
        for (int x = first.left() + 24; x < first.left() + 90; ++x)
            for (int y = first.top() + 2; y < first.bottom() - 2; ++y) {
                brightest = std::max(brightest, at({x, y}));
                darkest = std::min(darkest, at({x, y}));
            }
        EXPECT_GT(brightest, 220);
        EXPECT_LT(darkest, 60);
    }
    menu->close();
    studio.reset();
    fs::remove_all(folder);
}

}  // namespace
}  // namespace tavo::app
