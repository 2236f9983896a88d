// Pictures of the studio chrome, drawn offscreen and kept as PNG files (build/studio-chrome-pictures) for
// a person to look at: the island in each state, the platform chrome at a phone's and at full
// size, the cards, the title bar for each face look and the compact bar in each phase. The checks
// read the pixels that tell the states apart.

#include <gtest/gtest.h>

#include <filesystem>

#include <QImage>
#include <QLayout>
#include <QPainter>

#include "app/studio_chrome/cards.h"
#include "app/studio_chrome/compact_bar.h"
#include "app/studio_chrome/island.h"
#include "app/studio_chrome/platform_mock.h"
#include "app/studio_chrome/studio_chrome_test_support.h"
#include "app/studio_chrome/title_bar.h"
#include "app/theme/menu_look.h"
#include "app/theme/theme.h"

namespace tavo::app {
namespace {

namespace fs = std::filesystem;
using testing::at;

// TAVO_BINARY_DIR comes from the build as a macro. create_directories does nothing when the folder
// is already there, so each save can call this without a set-up step.
fs::path folder() {
    const fs::path f = fs::path(TAVO_BINARY_DIR) / "studio-chrome-pictures";
    fs::create_directories(f);
    return f;
}

// Takes the name without its suffix; QImage picks the PNG format from the ".png" added here. A
// failed write is an EXPECT, so the test is marked failed but its pixel checks still run.
void save(const QImage& img, const std::string& name) {
    EXPECT_TRUE(img.save(QString::fromStdString((folder() / (name + ".png")).string())));
}

// A made desktop: a grey-blue gradient with a light window, so translucent parts show.
QImage backdrop(int w, int h, double ratio = 1) {
    // The buffer is ratio times larger than w and h, and the device pixel ratio lets painters go
    // on working in points: 640 x 320 at ratio 2 is 1280 x 640 pixels. pixelColor() ignores the
    // ratio, so whoever reads pixels has to multiply points by it.
    QImage img(int(w * ratio), int(h * ratio), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(ratio);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(64, 92, 132));
    g.setColorAt(1, QColor(150, 120, 110));
    p.fillRect(QRectF(0, 0, w, h), g);
    p.fillRect(QRectF(w * 0.1, h * 0.45, w * 0.6, h * 0.3), QColor(236, 236, 232));
    return img;
}

// Neither colour test matches the bare backdrop: its gradient stays at red 150 and green 120 or
// less, and its light window has green 236 (too much for reddish) and red 236 (too much for
// greenish).
bool reddish(QColor c) { return c.red() > 180 && c.green() < 120 && c.blue() < 120; }
bool greenish(QColor c) { return c.green() > 150 && c.red() < 170 && c.blue() < 190; }

class Pictures : public ::testing::Test {
protected:
    void SetUp() override {
        // The application has to exist before a test creates its first widget.
        testing::qtApp();
        studio_ = testing::makeStudio();
        actions_ = std::make_unique<testing::FakeStudioActions>(*studio_);
    }
    // Declared before actions_, which is built on this studio, so that members are destroyed in
    // the safe order: actions first, then the studio.
    std::unique_ptr<Studio> studio_;
    std::unique_ptr<testing::FakeStudioActions> actions_;
};

TEST_F(Pictures, Island) {
    struct State {
        const char* name;
        std::function<void(IslandView&)> set;
        double seconds;
    };
    auto view = std::make_unique<IslandView>(*actions_, 0, 0);
    // Holds view by reference, so it also draws the fresh view that replaces the first one further
    // down.
    auto draw = [&](const char* name, double seconds) {
        // Fixes the view's clock at the moment being painted, so real time cannot change the
        // picture. The seconds are captured by value because the clock outlives this call.
        view->clock = [seconds] { return at(seconds); };
        QImage img = backdrop(640, 320, 2);
        {
            QPainter p(&img);
            view->paint(p, at(seconds));
            // The prompter is a view of its own, so it is painted separately with the origin moved
            // to its corner in the layout.
            if (view->prompterShown()) {
                p.translate(view->layout().prompter.topLeft());
                view->prompter()->paint(p, at(seconds));
            }
        }
        save(img, std::string("island-") + name);
        return img;
    };
    // Read once and used for the pictures of both views, so the sample points below rely on the
    // pill keeping its place through all these states.
    const QRectF pill = view->layout().pill;
    // Takes a place in points and doubles it, because the pictures are drawn at ratio 2.
    auto px = [&](const QImage& img, QPointF p) { return img.pixelColor(int(p.x() * 2), int(p.y() * 2)); };

    studio_->setPhase(Phase::countdown);
    studio_->setCountdown(3);
    QImage countdown = draw("countdown", 0);
    EXPECT_EQ(px(countdown, pill.topLeft() + QPointF(30, 15)), QColor(Qt::black));
    // Resting bars: dim and short.
    const QPointF middleBar(pill.right() - 16 - 22.5 + 10 + 1.25, pill.center().y());
    // middleBar is 27.25 points left of the pill's right edge, at half height. A resting bar is 3
    // high, so one centred there reaches 1.5 up, and 3 points up must already be dark.
    EXPECT_LT(px(countdown, middleBar + QPointF(0, -3)).green(), 60);

    testing::startRecording(*studio_);
    studio_->setMicLevel(0.9f);
    view = std::make_unique<IslandView>(*actions_, 0, 0);  // a fresh view shows the level at once
    QImage recording = draw("recording-level", 67);
    // The bar table in island_test.cpp gives the middle bar a height of 14 at full level, which is
    // 7 above the centre. At level 0.9 a point 5 above it should therefore still be green.
    EXPECT_TRUE(greenish(px(recording, middleBar + QPointF(0, -5))))
        << px(recording, middleBar + QPointF(0, -5)).name().toStdString();
    // The dot is red and glows.
    bool glow = false;
    // Scans from 32 to 60 points right of the pill's left edge at half height. One red point is
    // enough, so the check does not tie the dot to an exact place.
    for (int dx = -8; dx <= 20; ++dx)
        glow = glow || reddish(px(recording, QPointF(pill.x() + 40 + dx, pill.center().y())));
    EXPECT_TRUE(glow);

    studio_->setPausedAt(at(67));
    // Drawn 23 s after the pause began, so the time must stand at 1:07 although the clock says 90
    // s. The level set above is still 0.9, which means the pause alone has to bring the bars down.
    QImage paused = draw("paused", 90);
    EXPECT_LT(px(paused, middleBar + QPointF(0, -5)).green(), 60);  // bars fall to rest
    studio_->setPausedAt(std::nullopt);

    studio_->setRecordingHasMic(false);
    // The level is again left at 0.9: the missing microphone, not silence, has to keep the green
    // away.
    QImage noMic = draw("no-microphone", 12);
    EXPECT_FALSE(greenish(px(noMic, middleBar)));
    studio_->setRecordingHasMic(true);

    view->pointerAt(pill.center());
    // The pointer entering during a recording starts the controls' motion. Jumping to its end
    // gives a picture of the buttons fully out, with no waiting and no dependence on timing.
    view->controlsMotion()->setCurrentTime(view->controlsMotion()->duration());
    QImage hovered = draw("hovered-controls", 12);
    // Read after the motion has ended, when the buttons are at their final places. Index 0 is
    // start over, 1 is pause and 2 is stop.
    const auto b = view->layout().buttons;
    EXPECT_TRUE(reddish(px(hovered, b[2].center()))) << "the stop symbol is red";

    Prefs prefs = studio_->prefs();
    prefs.script =
        "Today I want to show you how the new recording studio works. First we frame the screen, "
        "then we press record, and the prompter keeps the words right under the camera.";
    studio_->setPrefs(prefs);
    // The controls are sent away and their motion is run to its end, so that no half-faded buttons
    // appear in the prompter's picture.
    view->pointerLeft();
    view->controlsMotion()->setCurrentTime(view->controlsMotion()->duration());
    // Scrolling waits for the first 0.8 s, so 2.2 s of recording leaves 1.4 s of movement, or 42
    // points of text.
    QImage prompter = draw("prompter", 2.2);  // 1.4 s of scrolling at 30 points a second
    const QRectF card = view->layout().prompter;
    EXPECT_EQ(px(prompter, card.topLeft() + QPointF(12, 70)), QColor(Qt::black));
    int white = 0;
    // Steps in whole points, so it samples 480 x 70 = 33600 places in the text area, of which more
    // than 200 must be near white.
    for (int x = int(card.x() + 24); x < int(card.x() + 504); ++x)
        for (int y = int(card.y() + 30); y < int(card.y() + 100); ++y)
            white += px(prompter, QPointF(x, y)).lightness() > 200;
    EXPECT_GT(white, 200) << "the script shows in the card";
    view->prompter()->setHover(true);
    draw("prompter-hover", 2.2);
}

TEST_F(Pictures, StatusNumbersRollUp) {
    testing::startRecording(*studio_);
    auto paint = [&](IslandView& view, double seconds) {
        // The same backdrop lies under each picture, so a difference between two of them can come
        // only from the view.
        QImage img = backdrop(640, 320, 2);
        QPainter p(&img);
        view.paint(p, at(seconds));
        return img;
    };
    IslandView rolling(*actions_, 0, 0);
    // 66.6 s and 67.1 s fall in different seconds, and that change of text is what makes the
    // second refreshStatus() start a roll. The first one must run with the earlier clock, or there
    // would be no 1:06 to roll from.
    rolling.clock = [] { return at(66.6); };
    rolling.refreshStatus();  // "1:06" is shown
    rolling.clock = [] { return at(67.1); };
    rolling.refreshStatus();  // "1:07" rolls in
    ASSERT_NE(rolling.status().motion(), nullptr);
    // The pill in pixels, rounded outwards to whole ones so that the crop loses nothing at its
    // edges.
    const QRect pill = QRectF(rolling.layout().pill.topLeft() * 2, rolling.layout().pill.size() * 2).toAlignedRect();
    // This view is not refreshed between its two paintings; it supplies the standing pictures of
    // 1:06 and 1:07 that the roll is measured against.
    IslandView still(*actions_, 0, 0);
    const QImage before = paint(still, 66.6).copy(pill), after = paint(still, 67.1).copy(pill);
    std::vector<QImage> frames;
    // The first and last times must match the standing pictures, and the three between must match
    // neither. The roll therefore has to be visibly under way at 240 ms and finished by 740 ms; a
    // change to its duration means choosing these times anew.
    for (int ms : {0, 60, 120, 240, 740}) {
        rolling.status().motion()->setCurrentTime(ms);
        frames.push_back(paint(rolling, 67.1).copy(pill));
        save(frames.back(), "island-roll-" + std::to_string(ms) + "ms");
    }
    EXPECT_EQ(frames.front(), before) << "the roll starts from the old second";
    EXPECT_EQ(frames.back(), after) << "and ends on the new one";
    for (std::size_t i = 1; i + 1 < frames.size(); ++i) {
        EXPECT_NE(frames[i], before) << i;
        EXPECT_NE(frames[i], after) << i;
    }
    // Only the last digit moves: every column that 1:06 and 1:07 share is the same in every frame.
    int shared = 0;
    for (int x = 0; x < pill.width(); ++x) {
        const QRect column(x, 0, 1, pill.height());
        // Columns that differ between the two end pictures belong to the changing digit and are
        // allowed to move.
        if (before.copy(column) != after.copy(column)) continue;
        ++shared;
        for (std::size_t i = 0; i < frames.size(); ++i)
            ASSERT_EQ(frames[i].copy(column), before.copy(column)) << x << " " << i;
    }
    // Without this the loop above would also pass if it had skipped every column. With a crop 200
    // pixels wide, more than 150 columns must have been compared.
    EXPECT_GT(shared, pill.width() * 3 / 4);

    // The compact bar's time rolls the same way.
    studio_->setCompact(true);
    CompactBarView bar(*actions_, true);
    bar.clock = [] { return at(66.6); };
    bar.refreshStatus();
    bar.clock = [] { return at(67.1); };
    bar.refreshStatus();
    // A check that the roll exists is all this part tests; the picture of it at 60 ms is for the
    // eye.
    ASSERT_NE(bar.status().motion(), nullptr);
    bar.status().motion()->setCurrentTime(60);
    QImage compact = backdrop(250, 68, 2);
    {
        QPainter p(&compact);
        bar.paint(p, at(67.1));
    }
    save(compact, "compact-roll-60ms");
    studio_->setCompact(false);
}

TEST_F(Pictures, PlatformChrome) {
    for (double w : {288.0, 1080.0}) {
        for (Platform pl : {Platform::reels, Platform::tiktok, Platform::shorts, Platform::none}) {
            // The height of a 9:16 frame: 288 gives 512 and 1080 gives 1920.
            const int h = int(std::lround(w * 16 / 9));
            QImage img = backdrop(int(w), h);
            // Kept from before the chrome is painted, as the reference for what it changed or left
            // alone.
            const QImage plain = img.copy();
            {
                QPainter p(&img);
                PlatformMock::paint(p, pl, w);
            }
            save(img, "chrome-" + std::string(rawValue(pl)) + "-" + std::to_string(int(w)));
            // The places below are given for a frame 1080 wide and scaled to this one. At width
            // 288, y 1000 is read at row 266.
            const double k = w / 1080;
            if (pl == Platform::none) {
                EXPECT_EQ(img, plain) << "none draws nothing";
                continue;
            }
            // The scrim darkens the bottom, never above y 1400.
            EXPECT_LT(img.pixelColor(int(300 * k), h - 2).lightness(),
                      plain.pixelColor(int(300 * k), h - 2).lightness());
            // This point lies on the backdrop's light window, where even a slight darkening would
            // break the exact match.
            EXPECT_EQ(img.pixelColor(int(540 * k), int(1000 * k)), plain.pixelColor(int(540 * k), int(1000 * k)));
            // The side column draws white at x 1000 somewhere between y 1200 and 1600.
            int lit = 0;
            // The backdrop's light window has a lightness of 234 and would pass for white here,
            // but it ends at x 756, well left of the columns counted.
            for (int y = int(1200 * k); y < int(1600 * k); ++y)
                for (int x = int(975 * k); x < int(1025 * k); ++x) lit += img.pixelColor(x, y).lightness() > 230;
            EXPECT_GT(lit, 10) << rawValue(pl) << " " << w;
        }
    }
    // A taller area than 9:16 stays empty below the frame's bottom.
    QImage tall(324, 700, QImage::Format_ARGB32_Premultiplied);
    // A transparent ground instead of the backdrop, so that anything painted shows up as alpha. At
    // width 324 the frame ends at y 576; the check starts at 580 and looks at every tenth point
    // down to the bottom.
    tall.fill(Qt::transparent);
    {
        QPainter p(&tall);
        PlatformMock::paint(p, Platform::reels, 324);
    }
    for (int y = 580; y < 700; y += 10)
        for (int x = 0; x < 324; x += 10) ASSERT_EQ(qAlpha(tall.pixel(x, y)), 0) << x << "," << y;
}

TEST_F(Pictures, Cards) {
    const QSize phone(300, 600);
    auto draw = [&](QWidget& card, const std::function<void(QPainter&)>& paint, const char* name) {
        // The size has to be set before painting, because the card's contents are placed by it.
        // The paint call is passed in because QWidget has no paint(QPainter&) shared by the cards.
        card.resize(phone);
        QImage img = backdrop(phone.width(), phone.height(), 2);
        {
            QPainter p(&img);
            paint(p);
        }
        save(img, name);
        return img;
    };
    WelcomeCard welcome(*studio_);
    QImage w = draw(
        welcome, [&](QPainter& p) { welcome.paint(p); }, "card-welcome");
    const QRectF start = [&] {
        welcome.resize(phone);
        return welcome.startButton();
    }();
    // The 60 is taken off after doubling, so this reads the button 30 points left of its centre.
    EXPECT_EQ(w.pixelColor(int(start.center().x() * 2 - 60), int(start.center().y() * 2)), QColor(Qt::white));
    EXPECT_LT(start.bottom(), phone.height());

    PermissionCard screen(*actions_, Cards::screen());
    QImage s = draw(
        screen, [&](QPainter& p) { screen.paint(p); }, "card-screen");
    PermissionCard camera(*actions_, Cards::camera(CameraTrouble::denied));
    draw(
        camera, [&](QPainter& p) { camera.paint(p); }, "card-camera");
    PermissionCard busy(*actions_, Cards::camera(CameraTrouble::busy));
    draw(
        busy, [&](QPainter& p) { busy.paint(p); }, "card-camera-busy");
    // The veil darkens the whole phone.
    EXPECT_LT(s.pixelColor(10, 10).lightness(), 40);
    // A long explanation wraps and is never cut off: the button stays inside the card.
    PermissionCard narrow(*actions_, Cards::camera(CameraTrouble::denied));
    // Much narrower than the phone, so that the text needs more lines. Nothing is painted: the
    // button's rectangle, in the card's own points, is enough to show that it fits into the 400
    // and has stayed in the lower half.
    narrow.resize(170, 400);
    EXPECT_LT(narrow.tryAgainButton().bottom(), 400);
    EXPECT_GT(narrow.tryAgainButton().top(), 200);
}

TEST_F(Pictures, TitleBarAndCompactBar) {
    Prefs prefs = studio_->prefs();
    studio_->setPhase(Phase::framing);
    for (auto [look, name] : {std::pair{FaceLook::off, "off"}, std::pair{FaceLook::natural, "natural"},
                              std::pair{FaceLook::sculpted, "sculpted"}}) {
        prefs.face = look;
        studio_->setPrefs(prefs);
        TitleBar bar(*actions_, true, true);
        // The bar is not shown on a screen, so its layout is run by hand; the children's positions
        // used below depend on it.
        bar.layout()->activate();
        bar.setHover(true);
        bar.gripMotion()->setCurrentTime(180);
        bar.lights()->setHover(true);
        QImage img = backdrop(320, 40, 2);
        {
            QPainter p(&img);
            // A margin around the bar. The bar's paint does not include its children, so the
            // lights and the face menu are painted after it, each moved to its own position.
            p.translate(10, 7);
            bar.paint(p);
            p.translate(bar.lights()->pos());
            bar.lights()->paint(p);
            // Translations add up, so the lights' offset is taken back before the face menu's is
            // applied.
            p.translate(-bar.lights()->pos());
            p.translate(bar.faceMenu()->pos());
            bar.faceMenu()->paint(p);
        }
        save(img, std::string("title-bar-") + name);
        // The close light is red at its place.
        const QPointF close =
            QPointF(10, 7) + bar.lights()->pos() + bar.lights()->lights()[0].frame.center() + QPointF(4, 0);
        // The point repeats the offsets used in painting: the margin, the position of the lights,
        // then the first light's centre. A change to the margin above has to be made here too.
        EXPECT_TRUE(reddish(img.pixelColor(int(close.x() * 2), int(close.y() * 2))));
    }

    // A new look glides in: the capsule widens and brightens while the title fades in.
    prefs.face = FaceLook::off;
    studio_->setPrefs(prefs);
    {
        TitleBar bar(*actions_, true, true);
        bar.layout()->activate();
        FaceMenuButton* face = bar.faceMenu();
        // The bar was built with the look off, so picking another one is a real change and starts
        // the glide.
        face->pick(FaceLook::natural);
        ASSERT_NE(face->lookMotion(), nullptr);
        int lastWidth = 0;
        for (int ms : {0, 45, 90, 180}) {
            face->lookMotion()->setCurrentTime(ms);
            // Each step of the glide changes the button's width, and the layout must run again to
            // move the button before its position is read.
            bar.layout()->activate();
            QImage img = backdrop(320, 40, 2);
            {
                QPainter p(&img);
                p.translate(10, 7);
                bar.paint(p);
                p.translate(face->pos());
                face->paint(p);
            }
            save(img, "title-bar-face-glide-" + std::to_string(ms) + "ms");
            // Strictly wider at each time, so the button must still be growing between 90 and 180
            // ms.
            EXPECT_GT(face->width(), lastWidth) << ms;
            lastWidth = face->width();
            // The capsule's right end stays put; it grows to the left.
            EXPECT_EQ(face->geometry().right(), bar.width() - 8) << ms;
        }
    }

    studio_->setCountdown(2);
    for (auto [phase, name] : {std::pair{Phase::idle, "idle"}, std::pair{Phase::framing, "framing"},
                               std::pair{Phase::countdown, "countdown"}, std::pair{Phase::recording, "recording"},
                               std::pair{Phase::finishing, "finishing"}, std::pair{Phase::review, "review"}}) {
        // The whole state is set before the bar is built. The start time is cleared outside the
        // recording phase, so one turn of the loop leaves nothing for the next; the recording,
        // painted at 75 s, shows 1:15.
        studio_->setPhase(phase);
        studio_->setCompact(true);
        studio_->setRecordStart(phase == Phase::recording ? std::optional(testing::t0()) : std::nullopt);
        CompactBarView bar(*actions_, true);
        // Some phases may have no morph running. Where there is one, a time past its end is cut to
        // its duration, which gives the finished shape.
        if (bar.record()->morphMotion()) bar.record()->morphMotion()->setCurrentTime(2000);
        QImage img = backdrop(250, 68, 2);
        {
            QPainter p(&img);
            bar.paint(p, at(75));
            for (QWidget* child : {static_cast<QWidget*>(bar.lights()), static_cast<QWidget*>(bar.record())}) {
                p.save();
                p.translate(child->pos());
                if (child == bar.lights())
                    bar.lights()->paint(p);
                else
                    bar.record()->paint(p);
                p.restore();
            }
        }
        save(img, std::string("compact-") + name);
        // Recording: a small stop square, so the ring's inside just off the centre is not red.
        const QPointF c = QPointF(bar.record()->pos()) + QPointF(16, 16);
        // Checks both ways: 9 points right of the record button's centre must be red in each other
        // phase and must not be red while recording.
        EXPECT_EQ(reddish(img.pixelColor(int((c.x() + 9) * 2), int(c.y() * 2))), phase != Phase::recording) << name;
    }
    studio_->setPausedAt(at(30));
}

// The brightest and the darkest grey in a rectangle (points) of a picture drawn at twice the size.
std::pair<int, int> greys(const QImage& img, const QRectF& r) {
    // Starting from the opposite ends lets the first pixel set both. A rectangle that misses the
    // picture returns {255, 0}, which fails a check for a dark minimum or a bright maximum but
    // passes one for a low maximum.
    int darkest = 255, brightest = 0;
    // From points to pixels, then cut to the picture so that pixel() is not asked for a place
    // outside it.
    const QRect px = QRectF(r.topLeft() * 2, r.size() * 2).toRect().intersected(img.rect());
    for (int y = px.top(); y <= px.bottom(); ++y)
        for (int x = px.left(); x <= px.right(); ++x) {
            const int g = qGray(img.pixel(x, y));
            darkest = std::min(darkest, g);
            brightest = std::max(brightest, g);
        }
    return {darkest, brightest};
}

TEST_F(Pictures, FaceMenu) {
    Prefs prefs = studio_->prefs();
    prefs.face = FaceLook::natural;
    studio_->setPrefs(prefs);
    FaceMenuButton button(*studio_);
    const std::unique_ptr<QMenu> menu = button.makeMenu();
    // The menu is drawn without being opened, so it is polished first and sized after that; the
    // size then follows the style that will paint it.
    menu->ensurePolished();
    menu->adjustSize();
    // Over a light desktop, where the light look of the desktop's style would blend in.
    QImage img(menu->size() * 2, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    img.fill(QColor(226, 228, 232));
    menu->render(&img);
    save(img, "face-menu");

    const QList<QAction*> actions = menu->actions();
    // The section title, which Qt stores as a separator with text, and then the three looks.
    ASSERT_EQ(actions.size(), 4);
    QAction* section = actions[0];
    ASSERT_TRUE(section->isSeparator());
    const QRect head = menu->actionGeometry(section);
    ASSERT_GT(head.height(), 16) << "the section's title is dropped";
    for (QAction* a : actions) EXPECT_GE(menu->actionGeometry(a).top(), head.top()) << "the title comes first";
    // The title in the secondary tone on the dark glass: lighter than the glass, dimmer than an
    // item's title.
    const auto [headDark, headBright] = greys(img, QRectF(head).adjusted(MenuLook::gutter, 2, 0, -2));
    // Only the part right of the gutter is measured. Its darkest grey is the glass and its
    // brightest the lettering, so the pair checks the contrast and the 200 keeps the title dimmer
    // than an item's.
    EXPECT_LT(headDark, 40);
    EXPECT_GT(headBright, 110);
    EXPECT_LT(headBright, 200);
    // No divider above the first row.
    EXPECT_LT(greys(img, QRectF(head.left() + 12, head.top(), head.width() - 24, 4)).second, 40);
    // Each look: a white title on the dark glass, the chosen one with its check mark.
    for (int i = 1; i < 4; ++i) {
        const QRect r = menu->actionGeometry(actions[i]);
        // A strip 40 points wide, starting where the titles start, holds both glass and letters,
        // so one reading gives both ends of the contrast.
        const auto [dark, bright] = greys(img, QRectF(r.left() + MenuLook::gutter, r.top() + 3, 40, r.height() - 6));
        EXPECT_LT(dark, 40) << i;
        EXPECT_GT(bright, 220) << i;
        // The strip begins 4 points in and ends 2 points before the gutter does, which keeps the
        // title's own white out of the reading.
        const double mark = greys(img, QRectF(r.left() + 4, r.top() + 4, MenuLook::gutter - 6, r.height() - 8)).second;
        // Compared both ways: a missing mark on the chosen look fails, and so does a mark on
        // another look.
        EXPECT_EQ(mark > 150, actions[i]->isChecked()) << i;
    }
    EXPECT_TRUE(actions[2]->isChecked());

    // A titled section after items sits under a divider.
    QMenu more;
    MenuLook::apply(more);
    more.addAction(QStringLiteral("First"));
    QAction* later = more.addSection(QStringLiteral("Later"));
    more.addAction(QStringLiteral("Second"));
    more.ensurePolished();
    more.adjustSize();
    QImage two(more.size() * 2, QImage::Format_ARGB32_Premultiplied);
    two.setDevicePixelRatio(2);
    two.fill(QColor(226, 228, 232));
    more.render(&two);
    save(two, "menu-later-section");
    const QRect r = more.actionGeometry(later);
    // This section has an item above it, so its row must have the full height that includes the
    // divider.
    EXPECT_EQ(r.height(), MenuLook::sectionHeight);
    const auto [lineDark, line] =
        greys(two, QRectF(r.left() + 12, r.top(), r.width() - 24, MenuLook::dividerHeight - 2));
    EXPECT_LT(lineDark, 40);
    // The divider may be faint: it only has to be brighter than the limit of 40 that the glass
    // stays under.
    EXPECT_GT(line, 40) << "no divider above a later section";
    // Starts below the divider's part of the row, so the line itself cannot stand in for the
    // title.
    EXPECT_GT(greys(two, QRectF(r).adjusted(MenuLook::gutter, MenuLook::dividerHeight, 0, 0)).second, 110);
}

}  // namespace
}  // namespace tavo::app
