// The settings menu in the studio's dark look: a dark rounded panel, white titles, greyed items in
// the faint tone, check marks for the choices that hold, and the same look on its submenus.
// Pictures go to build/deck-and-review-pictures.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <QAction>
#include <QPainter>

#include "app/deck_and_review/settings_menu.h"
#include "app/overlays/overlay_test_support.h"
#include "app/theme/menu_look.h"

namespace tavo::app {
namespace {

namespace fs = std::filesystem;

constexpr int ratio = 2;
const QColor desk(226, 228, 232);  // a light desktop behind the menu, where the old look blended in

QAction* find(QMenu& menu, const QString& title) {
    for (QAction* a : menu.actions())
        if (a->text() == title || (a->menu() && a->menu()->title() == title)) return a;
    return nullptr;
}

// The menu drawn over the light desktop at twice the size, as it shows on a dense display.
QImage picture(QMenu& menu, const std::string& name) {
    menu.ensurePolished();
    menu.adjustSize();
    QImage img(menu.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(ratio);
    img.fill(desk);
    menu.render(&img);
    const fs::path out = fs::path(TAVO_BINARY_DIR) / "deck-and-review-pictures";
    fs::create_directories(out);
    EXPECT_TRUE(img.save(QString::fromStdString((out / (name + ".png")).string())));
    return img;
}

// The brightest and the darkest grey in a rectangle of the menu (in its points).
struct Span {
    int darkest = 255, brightest = 0;
};
Span span(const QImage& img, const QRectF& r) {
    Span s;
    const QRect px = QRectF(r.topLeft() * ratio, r.size() * ratio).toRect().intersected(img.rect());
    for (int y = px.top(); y <= px.bottom(); ++y)
        for (int x = px.left(); x <= px.right(); ++x) {
            const int g = qGray(img.pixel(x, y));
            s.darkest = std::min(s.darkest, g);
            s.brightest = std::max(s.brightest, g);
        }
    return s;
}

// Parts of an item: the gutter where its check mark goes, and its title.
QRectF gutter(QMenu& menu, QAction* a) {
    const QRect r = menu.actionGeometry(a);
    return {double(r.left() + 4), double(r.top() + 4), MenuLook::gutter - 6.0, r.height() - 8.0};
}
QRectF title(QMenu& menu, QAction* a) {
    const QRect r = menu.actionGeometry(a);
    return {double(r.left() + MenuLook::gutter), double(r.top() + 3), 60, r.height() - 6.0};
}

class SettingsMenuLook : public ::testing::Test {
protected:
    void SetUp() override {
        testing::qtApp();
        studio_ = testing::makeStudio();
        in_.prefs = studio_->prefs();
        in_.prefs.layout = Layout::me;  // "Style" greyed
        in_.prefs.clickZoom = true;
        in_.prefs.mirror = false;
        in_.prefs.platform = Platform::reels;
        in_.cameras = {{"cam-1", "Integrated Camera"}};
        in_.mics = {{"mic-1", "USB Microphone"}};
        in_.activeCamera = "cam-1";
        in_.screens = {"HDMI-1", "eDP-1"};
        in_.reelsAvailable = true;
        in_.claudeInstalled = true;
        in_.soundSettings = true;
    }
    void TearDown() override {
        const fs::path folder = studio_->store().file().parent_path();
        studio_.reset();
        fs::remove_all(folder);
    }
    std::unique_ptr<Studio> studio_;
    SettingsMenu::Input in_;
};

TEST_F(SettingsMenuLook, ADarkRoundedPanelWithWhiteTitlesAndGreyedItems) {
    SettingsMenu::Commands commands;
    commands.close = [] {};
    std::unique_ptr<QMenu> menu(SettingsMenu::build(SettingsMenu::entries(in_, commands), *studio_, nullptr));
    QAction* style = find(*menu, "Style");
    QAction* zoom = find(*menu, "Zoom In on Clicks");
    QAction* mirror = find(*menu, "Mirror Camera");
    QAction* close = find(*menu, "Close Tavo");
    ASSERT_TRUE(style && zoom && mirror && close);
    ASSERT_FALSE(style->isEnabled());
    menu->setActiveAction(close);  // under the pointer
    const QImage img = picture(*menu, "settings-menu");

    // The corners are cut round: the desktop shows there, not a square of panel.
    EXPECT_EQ(img.pixelColor(0, 0), desk);
    EXPECT_EQ(img.pixelColor(img.width() - 1, img.height() - 1), desk);
    const struct {
        const char* what;
        QAction* action;
        bool titleLit, checked;
    } items[] = {
        {"a toggle that is on", zoom, true, true},
        {"a toggle that is off", mirror, true, false},
        {"a greyed submenu", style, false, false},
    };
    for (const auto& c : items) {
        SCOPED_TRACE(c.what);
        const Span mark = span(img, gutter(*menu, c.action));
        const Span text = span(img, title(*menu, c.action));
        // The panel is dark under every item.
        EXPECT_LT(mark.darkest, 40);
        EXPECT_LT(text.darkest, 40);
        if (c.titleLit) {
            EXPECT_GT(text.brightest, 220);
        } else {
            // Greyed: white at 0.36 over the dark panel, plainly dimmer than a title but readable.
            EXPECT_GT(text.brightest, 70);
            EXPECT_LT(text.brightest, 140);
        }
        if (c.checked) {
            EXPECT_GT(mark.brightest, 200) << "a check mark in the gutter";
        } else {
            EXPECT_LT(mark.brightest, 60) << "an empty gutter";
        }
    }
    // The item under the pointer lies on a soft light highlight, its title still white.
    const Span highlighted = span(img, gutter(*menu, close));
    const Span plain = span(img, gutter(*menu, mirror));
    EXPECT_GT(highlighted.darkest, plain.darkest + 20);
    EXPECT_LT(highlighted.darkest, 90);
    EXPECT_GT(span(img, title(*menu, close)).brightest, 220);

    // A submenu wears the same look and checks the chosen value.
    QMenu* zones = find(*menu, "Safe Zones")->menu();
    ASSERT_NE(zones, nullptr);
    const QImage sub = picture(*zones, "settings-menu-safe-zones");
    QAction* reels = find(*zones, "Instagram Reels");
    QAction* tiktok = find(*zones, "TikTok");
    ASSERT_TRUE(reels && tiktok);
    EXPECT_EQ(sub.pixelColor(0, 0), desk);
    EXPECT_LT(span(sub, title(*zones, tiktok)).darkest, 40);
    EXPECT_GT(span(sub, title(*zones, tiktok)).brightest, 220);
    EXPECT_GT(span(sub, gutter(*zones, reels)).brightest, 200);
    EXPECT_LT(span(sub, gutter(*zones, tiktok)).brightest, 60);
}

// Without a compositing manager translucent pixels show black, so the menu is cut to its rounded
// panel instead; with one it stays a plain window that blends.
TEST_F(SettingsMenuLook, WithoutBlendingTheMenuIsCutToItsPanel) {
    QMenu cut, blended;
    MenuLook::apply(cut, false);
    MenuLook::apply(blended, true);
    for (QMenu* m : {&cut, &blended}) {
        m->addAction("Quit Tavo");
        m->resize(200, 60);
    }
    cut.show();
    blended.show();
    const QRegion mask = cut.mask();
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(199, 59)));
    EXPECT_TRUE(mask.contains(QPoint(100, 30)));
    EXPECT_TRUE(mask.contains(QPoint(100, 0))) << "the straight edges are whole";
    EXPECT_FALSE(cut.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(blended.mask().isEmpty());
    EXPECT_TRUE(blended.testAttribute(Qt::WA_TranslucentBackground));
    cut.hide();
    blended.hide();
}

}  // namespace
}  // namespace tavo::app
