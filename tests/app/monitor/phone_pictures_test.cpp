// Pictures of the phone in each state, drawn offscreen and kept as PNG files
// (build/monitor-pictures) for a person to look at; the checks read the pixels that tell the
// states apart. Also what dragging a take out of the phone carries.

#include <gtest/gtest.h>

#include <array>

#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include "app/monitor/phone_view.h"
#include "app/studio_chrome/studio_chrome_test_support.h"
#include "app/theme/motion.h"

namespace tavo::app {
namespace {

namespace fs = std::filesystem;

fs::path folder() {
    const fs::path f = fs::path(TAVO_BINARY_DIR) / "monitor-pictures";
    fs::create_directories(f);
    return f;
}

// A made live picture of the composition: a desktop in the screen card, a skin-toned disc for
// the camera.
QImage livePicture(const Prefs& prefs) {
    QImage img(540, 960, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.scale(0.5, 0.5);
    p.fillRect(QRectF(0, 0, 1080, 1920), QColor(28, 30, 38));
    const Slots s = Geometry::slots(prefs);
    if (s.screen) {
        const QRectF r(s.screen->x, s.screen->y, s.screen->width, s.screen->height);
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, QColor(64, 92, 132));
        g.setColorAt(1, QColor(150, 120, 110));
        p.fillRect(r, g);
        p.fillRect(QRectF(r.x() + r.width() * 0.1, r.y() + r.height() * 0.2, r.width() * 0.7, r.height() * 0.4),
                   QColor(236, 236, 232));
    }
    if (s.camera) {
        const QRectF r(s.camera->x, s.camera->y, s.camera->width, s.camera->height);
        p.setBrush(QColor(120, 140, 110));
        p.setPen(Qt::NoPen);
        if (s.cameraCircle)
            p.drawEllipse(r);
        else
            p.drawRect(r);
        p.setBrush(QColor(214, 170, 140));
        const double d = std::min(r.width(), r.height()) * 0.5;
        p.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
    }
    return img;
}

struct Rig {
    bool appMade = (testing::qtApp(), true);
    std::unique_ptr<Studio> studio = testing::makeStudio();
    testing::FakeStudioActions actions{*studio};
    PhoneView phone{actions};
    Rig() {
        studio->setWelcomed(true);
        studio->setPhase(Phase::framing);
        phone.setLivePicture(livePicture(studio->prefs()));
    }
    // A picture once the veils, the pill and the digit have finished moving, or (`settled` false)
    // as the phone stands now.
    QImage shot(const std::string& name, bool settled = true) {
        if (settled) QTest::qWait(int(std::max(Motion::digit().seconds, Motion::studio().seconds) * 1000) + 100);
        QImage img = picture();
        // A busy machine may run a motion's last frames late: a settled picture is one that has
        // stopped changing (a playing take never does: a second more at most).
        for (int i = 0; settled && i < 20; ++i) {
            QTest::qWait(50);
            QImage again = picture();
            if (again == img) break;
            img = std::move(again);
        }
        EXPECT_TRUE(img.save(QString::fromStdString((folder() / ("phone-" + name + ".png")).string())));
        return img;
    }
    QImage picture() {
        QImage img(PhoneView::phoneWidth * 2 + 80, PhoneView::phoneHeight * 2 + 120,
                   QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(2);
        img.fill(QColor(90, 96, 110));
        phone.render(&img, QPoint(20, 20));
        return img;
    }
    // A pixel in the phone's screen points.
    static QColor at(const QImage& img, double x, double y) {
        return img.pixelColor(int((20 + PhoneView::bezel + x) * 2), int((20 + PhoneView::bezel + y) * 2));
    }
    void hover(QPoint at) {
        QMouseEvent e(QEvent::MouseMove, QPointF(at), phone.handles()->mapToGlobal(QPointF(at)), Qt::NoButton, {}, {});
        QApplication::sendEvent(phone.handles(), &e);
    }
};

fs::path makeMovie() {
    const fs::path path = folder() / "sample-take.mp4";
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=270x480:rate=30:duration=1 "
        "-c:v libx264 -pix_fmt yuv420p '" +
        path.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed");
    return path;
}

TEST(PhonePictures, FramingWithTheHandles) {
    Rig rig;
    const QImage rest = rig.shot("framing");
    rig.hover({69, 369});
    ASSERT_TRUE(rig.phone.handles()->hoverBubble());
    const QImage hovered = rig.shot("framing-bubble-hovered");
    // The dashed outline lies on the bubble's edge (radius 43 about (69, 369)).
    int changed = 0;
    for (int a = 0; a < 360; a += 3) {
        const double x = 69.12 + 42.7 * std::cos(a * M_PI / 180), y = 368.64 + 42.7 * std::sin(a * M_PI / 180);
        if (Rig::at(hovered, x, y) != Rig::at(rest, x, y)) ++changed;
    }
    EXPECT_GT(changed, 30) << "the outline shows when the bubble is hovered";

    Prefs p = rig.studio->prefs();
    p.layout = Layout::split;
    rig.studio->setPrefs(p);
    rig.phone.setLivePicture(livePicture(p));
    const auto line = HandleRules::divider(Geometry::slots(p));
    ASSERT_TRUE(line);
    rig.hover({144, int(line->y)});
    ASSERT_TRUE(rig.phone.handles()->hoverDivider());
    const QImage split = rig.shot("framing-split-divider");
    EXPECT_GT(Rig::at(split, 144, line->y).lightness(), 200) << "the white grip on the divider";
}

// A card dims the whole screen to its rounded corners: no lighter rim of the picture beneath
// shows around a corner between the dim and the phone's black bezel.
TEST(PhonePictures, ACardDimsThePictureRightIntoItsCorners) {
    Rig rig;
    QImage white(int(rig.phone.devicePixelRatioF() * PhoneView::liveWidth), int(rig.phone.devicePixelRatioF() * 512),
                 QImage::Format_ARGB32_Premultiplied);
    white.fill(Qt::white);
    rig.phone.setLivePicture(white);
    rig.studio->setWelcomed(false);
    const QImage img = rig.shot("welcome-corners");
    // Along each corner's diagonal from the bezel (the phone's body is rounded 6 points outside
    // the screen, radius 47 against 41: its edge crosses the diagonal 7.8 points in) to inside
    // the screen, every pixel is bezel or dim: none lighter than the dim a little further in.
    const double w = PhoneView::liveWidth, h = 512;
    for (const auto& [cx, cy, dx, dy] :
         {std::array<double, 4>{0, 0, 1, 1}, {w, 0, -1, 1}, {0, h, 1, -1}, {w, h, -1, -1}}) {
        const int dim = qGray(Rig::at(img, cx + dx * 30, cy + dy * 30).rgb());
        ASSERT_LT(dim, 128) << "the welcome card dims the picture";
        int lightest = 0;
        for (double t = 9; t < 24; t += 0.25)
            lightest = std::max(lightest, qGray(Rig::at(img, cx + dx * t, cy + dy * t).rgb()));
        EXPECT_LE(lightest, dim + 4) << "corner at " << cx << ", " << cy;
    }
}

TEST(PhonePictures, VeilsAndTheIsland) {
    Rig rig;
    rig.studio->setPhase(Phase::countdown);
    rig.studio->setCountdown(3);
    const QImage countdown = rig.shot("countdown");
    rig.studio->setPhase(Phase::recording);
    rig.studio->setRecordStart(std::chrono::system_clock::now() - std::chrono::seconds(75));
    const QImage recording = rig.shot("recording");
    rig.studio->setPausedAt(std::chrono::system_clock::now());
    const QImage paused = rig.shot("paused");
    rig.studio->setPausedAt(std::nullopt);
    rig.studio->setPhase(Phase::finishing);
    const QImage saving = rig.shot("saving");
    // The veils darken the light window of the screen card by their opacities.
    const double x = 144, y = 150;
    const int lit = Rig::at(recording, x, y).lightness();
    EXPECT_NEAR(Rig::at(countdown, x, y).lightness(), lit * 0.72, 12);
    EXPECT_NEAR(Rig::at(paused, x, y).lightness(), lit * 0.55, 12);
    EXPECT_NEAR(Rig::at(saving, x, y).lightness(), lit * 0.5, 12);
    // The island's dot: red while recording, orange while paused (left of the time, 96 wide pill).
    auto dotColour = [](const QImage& img) {
        QColor best;
        for (int px = 20 * 2 + 100 * 2; px < (20 + 200) * 2; ++px) {
            const QColor c = img.pixelColor(px, (20 + 16 + 12) * 2 + 1);
            if (c.value() > 200 && c.saturation() > best.saturation()) best = c;
        }
        return best;
    };
    EXPECT_GT(dotColour(recording).red(), 200);
    EXPECT_LT(dotColour(recording).green(), 110);
    EXPECT_GT(dotColour(paused).green(), 120) << "orange";

    // The countdown's digit: in a layout with a capture frame the frame shows it, and the live
    // picture with it; the phone adds none of its own (two digits at once, a moment apart). In
    // the Me layout, with no frame on the screen, the phone shows it.
    auto digitPixels = [](const QImage& img) {
        int n = 0;
        const int cx = int((20 + PhoneView::phoneWidth / 2.0) * 2), cy = int((20 + PhoneView::phoneHeight / 2.0) * 2);
        for (int py = cy - 90; py < cy + 90; ++py)
            for (int px = cx - 60; px < cx + 60; ++px) n += img.pixelColor(px, py).lightness() > 235;
        return n;
    };
    EXPECT_EQ(digitPixels(countdown), 0) << "a digit of the phone's own over the frame's";
    Prefs me = rig.studio->prefs();
    me.layout = Layout::me;
    rig.studio->setPrefs(me);
    rig.studio->setPhase(Phase::countdown);
    rig.studio->setCountdown(3);
    EXPECT_GT(digitPixels(rig.shot("countdown-me")), 100);
}

TEST(PhonePictures, VeilsFadeWithThePhaseAndThePillGrows) {
    Rig rig;
    rig.studio->setPhase(Phase::recording);
    const QImage lit = rig.shot("before-countdown");
    const double x = 144, y = 150;
    // Right after the change the veil has not yet darkened anything; it fades in.
    rig.studio->setPhase(Phase::framing);
    rig.shot("framing-again");
    rig.studio->setPhase(Phase::countdown);
    rig.studio->setCountdown(3);
    EXPECT_NEAR(Rig::at(rig.shot("countdown-fading-in", false), x, y).lightness(), Rig::at(lit, x, y).lightness(), 3);
    EXPECT_NEAR(Rig::at(rig.shot("countdown-in"), x, y).lightness(), Rig::at(lit, x, y).lightness() * 0.72, 12);
    // Leaving the countdown, the veil fades out over the recording.
    rig.studio->setPhase(Phase::recording);
    EXPECT_LT(Rig::at(rig.shot("countdown-fading-out", false), x, y).lightness(), Rig::at(lit, x, y).lightness() * 0.8);
    // The pill starts recording 82 points wide and springs to 96: the black of its right end
    // reaches 7 points further once it has grown.
    auto black = [](const QImage& img, double px) {
        return img.pixelColor(int((20 + PhoneView::phoneWidth / 2.0 + px) * 2), (20 + 16 + 12) * 2).value() < 20;
    };
    rig.studio->setPhase(Phase::framing);
    rig.shot("pill-small");
    rig.studio->setPhase(Phase::recording);
    const QImage growing = rig.shot("pill-growing", false);
    EXPECT_TRUE(black(growing, 38));
    EXPECT_FALSE(black(growing, 45)) << "still the small pill right after the change";
    EXPECT_TRUE(black(rig.shot("pill-grown"), 45));
}

TEST(PhonePictures, ReviewLoopsTheTakeAndOffersItAsACopy) {
    Rig rig;
    const fs::path movie = makeMovie();
    rig.studio->setTake(Take{movie, 1.0});
    EXPECT_EQ(rig.phone.dragData(), nullptr) << "nothing to drag outside review";
    rig.studio->setPhase(Phase::review);
    ASSERT_TRUE(rig.phone.player()->url());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.phone.player()->picture().isNull(); }, 5000));
    const QImage review = rig.shot("review");
    // The test pattern is colourful where the live picture was a plain desktop.
    int saturated = 0;
    for (int y = 40; y < 500; y += 20)
        for (int x = 10; x < 280; x += 20) saturated += Rig::at(review, x, y).saturation() > 120;
    EXPECT_GT(saturated, 40);

    const auto mime = rig.phone.dragData();
    ASSERT_NE(mime, nullptr);
    ASSERT_EQ(mime->urls().size(), 1);
    EXPECT_EQ(mime->urls().front().toLocalFile().toStdString(), fs::absolute(movie).string());
    EXPECT_EQ(PhoneView::dragActions, Qt::DropActions(Qt::CopyAction)) << "a drop never moves the take";

    // The finished reel replaces the take without a new player; a missing file carries nothing.
    TakePlayer* player = rig.phone.player();
    const fs::path reel = folder() / "sample-reel.mp4";
    fs::copy_file(movie, reel, fs::copy_options::overwrite_existing);
    rig.phone.reviewMovie = [&](const Take&) { return std::optional<fs::path>(reel); };
    rig.phone.refreshReview();
    EXPECT_EQ(rig.phone.player(), player);
    EXPECT_EQ(*rig.phone.player()->url(), reel);
    EXPECT_EQ(rig.phone.dragData()->urls().front().toLocalFile().toStdString(), fs::absolute(reel).string());
    fs::remove(reel);
    EXPECT_EQ(rig.phone.dragData(), nullptr);

    rig.studio->setPhase(Phase::framing);
    EXPECT_FALSE(rig.phone.player()->url()) << "the player stops when review ends";
}

}  // namespace
}  // namespace tavo::app
