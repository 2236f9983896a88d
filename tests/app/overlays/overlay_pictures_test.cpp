// Pictures of the frame view in each state and of the dim, drawn offscreen over a made desktop
// and kept as PNG files (build/overlay-pictures) for a person to look at; the checks read the
// pixels that tell the states apart.

#include <gtest/gtest.h>

#include <filesystem>

#include <QImage>
#include <QPainter>

#include "app/overlays/dim_view.h"
#include "app/overlays/frame_view.h"
#include "app/overlays/overlay_test_support.h"
#include "app/theme/symbols.h"

namespace tavo::app {
namespace {

namespace fs = std::filesystem;

constexpr double kW = 360, kH = 640;  // the capture frame
const QPointF kOrigin(26, 52);        // where it lies in the view

// A plain desktop: a blue-grey gradient with two light windows, so darkening and marks show.
QImage desktop(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(70, 96, 140));
    g.setColorAt(1, QColor(120, 140, 170));
    p.fillRect(img.rect(), g);
    p.fillRect(QRect(w / 8, h / 5, w / 2, h / 3), QColor(236, 236, 232));
    p.fillRect(QRect(w / 2, h / 2, w / 3, h / 3), QColor(250, 250, 250));
    p.fillRect(QRect(w / 2, h / 2, w / 3, 24), QColor(210, 210, 214));
    return img;
}

fs::path folder() {
    const fs::path f = fs::path(TAVO_BINARY_DIR) / "overlay-pictures";
    fs::create_directories(f);
    return f;
}

class OverlayPictures : public ::testing::Test {
protected:
    void SetUp() override {
        testing::qtApp();
        view_ = std::make_unique<FrameView>();
        view_->resize(int(std::max(kW + 52, FrameLayout::chipStripWidth())), int(kH + 78));
        view_->setRegionSize(QSizeF(kW, kH));
    }
    QImage draw(const FrameState& s, const char* name) {
        view_->setState(s);
        QImage img = desktop(view_->width(), view_->height());
        {
            QPainter p(&img);
            view_->paint(p);
        }
        EXPECT_TRUE(img.save(QString::fromStdString((folder() / (std::string("frame-") + name + ".png")).string())));
        return img;
    }
    static FrameState framing() {
        FrameState s;
        s.phase = Phase::framing;
        s.points = 9.5;
        return s;
    }
    std::unique_ptr<FrameView> view_;
};

// How much a pixel differs from the plain desktop at the same place.
int change(const QImage& img, QPointF at) {
    static QImage plain;
    if (plain.size() != img.size()) plain = desktop(img.width(), img.height());
    const QRgb a = img.pixel(at.toPoint()), b = plain.pixel(at.toPoint());
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}
bool reddish(QRgb c) { return qRed(c) > 200 && qGreen(c) < 140 && qBlue(c) < 140; }
bool whitish(QRgb c) { return qRed(c) > 215 && qGreen(c) > 215 && qBlue(c) > 215; }

TEST_F(OverlayPictures, FramingShowsChipGripAndButtons) {
    FrameState first = framing();
    first.hint = FrameHints::firstUse();
    const QImage hinted = draw(first, "framing-first-use");
    const FrameLayout l = view_->layout();
    // The chip is dark, the grip light, the inside of the frame untouched.
    EXPECT_LT(qGray(hinted.pixel(QPointF(l.chip.right() - 12, l.chip.center().y()).toPoint())), 60);
    EXPECT_GT(change(hinted, QPointF(kOrigin.x() + kW / 2, kOrigin.y() - 9)), 150);
    EXPECT_EQ(change(hinted, kOrigin + QPointF(kW / 2, kH / 2)), 0);

    FrameState status = framing();
    const QImage readable = draw(status, "framing-readable");
    // The readability dot is amber at 9.5 points.
    const QRgb dot = readable.pixel(QPointF(l.chip.left() + 15.5, l.chip.center().y()).toPoint());
    EXPECT_GT(qRed(dot), 220);
    EXPECT_GT(qGreen(dot), 170);
    EXPECT_LT(qBlue(dot), 140);

    for (const auto& [hint, name] :
         {std::pair{FrameHints::move(), "framing-hover-move"}, std::pair{FrameHints::resize(), "framing-hover-corner"},
          std::pair{FrameHints::suggest(), "framing-hover-find"},
          std::pair{FrameHints::close(), "framing-hover-close"}}) {
        FrameState s = framing();
        s.hover = true;
        s.hint = hint;
        s.gripHot = hint == FrameHints::move();
        const QImage img = draw(s, name);
        // The hovered button is lighter than the other.
        const int spark = qGray(img.pixel(QPointF(l.spark.left() + 4, l.spark.center().y()).toPoint()));
        const int hide = qGray(img.pixel(QPointF(l.hide.left() + 4, l.hide.center().y()).toPoint()));
        if (hint == FrameHints::suggest()) {
            EXPECT_GT(spark, hide + 20) << name;
        }
        if (hint == FrameHints::close()) {
            EXPECT_GT(hide, spark + 20) << name;
        }
        // A hot grip is wider: 46 points instead of 34.
        const QPointF gripEdge(kOrigin.x() + kW / 2 - 20, kOrigin.y() - 9);
        EXPECT_EQ(change(img, gripEdge) > 150, s.gripHot) << name;
    }
}

TEST_F(OverlayPictures, DraggingShowsTheGridAndTheIdealSize) {
    FrameState s = framing();
    s.dragging = true;
    s.hover = true;
    s.gripHot = true;
    s.ideal = 0.8;
    s.hint = FrameHints::firstUse();
    const QImage img = draw(s, "dragging");
    // A thirds line brightens the picture inside the frame (it straddles two pixel columns).
    const QPointF third = kOrigin + QPointF(kW / 3, kH - 20.5);  // over the bare desktop
    EXPECT_GT(change(img, third) + change(img, third - QPointF(1, 0)), 15);
    // The ideal outline is greenish, 0.1 × the width inside the frame's left edge.
    int green = 0;
    for (int dx = -1; dx <= 1; ++dx) {
        const QRgb ideal = img.pixel((kOrigin + QPointF(0.1 * kW + dx, kH / 2 + 1.5)).toPoint());
        green = std::max(green, qGreen(ideal) - qBlue(ideal));
    }
    EXPECT_GT(green, -10);
    EXPECT_GT(change(img, kOrigin + QPointF(0.1 * kW, kH / 2 + 1.5)) +
                  change(img, kOrigin + QPointF(0.1 * kW - 1, kH / 2 + 1.5)),
              40);
    // The chip shows the readability status even with a hint set.
    const FrameLayout l = view_->layout();
    EXPECT_GT(qRed(img.pixel(QPointF(l.chip.left() + 15.5, l.chip.center().y()).toPoint())), 200);
    // Within 4 % of the ideal height no outline is drawn.
    s.ideal = 0.97;
    const QImage near = draw(s, "dragging-near-ideal");
    for (int dx = -2; dx <= 2; ++dx) EXPECT_EQ(change(near, kOrigin + QPointF(0.015 * kW + dx, kH / 2 + 1.5)), 0);
}

TEST_F(OverlayPictures, SafeZonesOfEachPlatform) {
    const struct {
        const char* name;
        double top, bottom;
    } platforms[] = {{"reels", 220, 420}, {"tiktok", 130, 330}, {"shorts", 170, 390}};
    for (const auto& p : platforms) {
        FrameState s = framing();
        s.safe = std::vector<double>{p.top / 1920, p.bottom / 1920, 150.0 / 1080};
        const QImage img = draw(s, (std::string("safe-") + p.name).c_str());
        const double yt = kOrigin.y() + kH * p.top / 1920, yb = kOrigin.y() + kH - kH * p.bottom / 1920;
        // Dashes: some pixels along the line are lit and some are not.
        int lit = 0, dark = 0;
        for (int x = int(kOrigin.x() + 10); x < int(kOrigin.x() + kW - 10); ++x)
            (change(img, QPointF(x, yt - 0.5)) + change(img, QPointF(x, yt + 0.5)) > 20 ? lit : dark)++;
        EXPECT_GT(lit, 20) << p.name;
        EXPECT_GT(dark, 20) << p.name;
        // The label sits under the bottom line.
        int label = 0;
        for (int x = int(kOrigin.x() + 12); x < int(kOrigin.x() + 60); ++x)
            for (int y = int(yb + 9); y < int(yb + 17); ++y) label += change(img, QPointF(x, y)) > 40;
        EXPECT_GT(label, 10) << p.name;
        // Outside framing the zones are not drawn.
        s.phase = Phase::countdown;
        EXPECT_LT(change(draw(s, "safe-countdown"), QPointF(kOrigin.x() + kW / 2 + 0.5, yt)), 5) << p.name;
    }
}

TEST_F(OverlayPictures, CountdownRecordingPausedAndPulse) {
    FrameState count;
    count.phase = Phase::countdown;
    count.countdown = 3;
    const QImage c = draw(count, "countdown");
    const double d = 0.42 * kW;
    const QPointF mid = kOrigin + QPointF(kW / 2, kH / 2);
    // The disc darkens its edge; its middle holds the white digit; no chip.
    EXPECT_LT(qGray(c.pixel((mid + QPointF(-d / 2 + 4, 0)).toPoint())),
              qGray(desktop(c.width(), c.height()).pixel((mid + QPointF(-d / 2 + 4, 0)).toPoint())) - 20);
    int digit = 0;
    for (int y = int(mid.y() - d / 4); y < int(mid.y() + d / 4); ++y)
        digit += whitish(c.pixel(int(mid.x()), y)) ? 1 : 0;
    for (int x = int(mid.x() - d / 4); x < int(mid.x() + d / 4); ++x)
        digit += whitish(c.pixel(x, int(mid.y()))) ? 1 : 0;
    EXPECT_GT(digit, 2);
    EXPECT_EQ(change(c, QPointF(kOrigin.x() + 100, kOrigin.y() - 33)), 0);

    const QPointF bracket = kOrigin + QPointF(-2.5, 12);  // on the top-left bracket's arm
    FrameState rec;
    rec.phase = Phase::recording;
    EXPECT_TRUE(reddish(draw(rec, "recording").pixel(bracket.toPoint())));
    rec.paused = true;
    const QImage paused = draw(rec, "paused");
    EXPECT_TRUE(whitish(paused.pixel(bracket.toPoint())));
    // Still a red glow beside it, where a black shadow would be at rest.
    const QPoint beside = (bracket + QPointF(-4, 0)).toPoint();
    const QRgb glow = paused.pixel(beside), ground = desktop(paused.width(), paused.height()).pixel(beside);
    EXPECT_GT(qRed(glow) - qBlue(glow), qRed(ground) - qBlue(ground) + 5);

    // A full pulse widens the brackets from 3 to 5.5 points.
    auto width = [&](const QImage& img) {
        int n = 0;
        for (int x = int(kOrigin.x() - 10); x < int(kOrigin.x() + 4); ++x)
            n += whitish(img.pixel(x, int(kOrigin.y() + 12))) ? 1 : 0;
        return n;
    };
    FrameState rest = framing();
    FrameState pulse = framing();
    pulse.pulse = 1;
    const int restWidth = width(draw(rest, "framing-readable"));
    const int pulseWidth = width(draw(pulse, "pulse"));
    EXPECT_GE(pulseWidth, restWidth + 2);
}

TEST_F(OverlayPictures, TheFrameSymbolsLargeAndAtChipSize) {
    const char* names[] = {"move-arrows", "resize-arrows", "sparkle", "cross"};
    QImage sheet(4 * 80, 120, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(30, 30, 34));
    {
        QPainter p(&sheet);
        for (int i = 0; i < 4; ++i) {
            Symbols::draw(p, names[i], 48, QPointF(40 + 80 * i, 45), Qt::white, 0.92);
            Symbols::draw(p, names[i], 10.5, QPointF(40 + 80 * i, 100), Qt::white, 0.92);
        }
    }
    EXPECT_TRUE(sheet.save(QString::fromStdString((folder() / "symbols.png").string())));
    // Each glyph stays inside its own cell: nothing is drawn on the borders between them.
    for (int i = 1; i < 4; ++i)
        for (int y = 0; y < 120; ++y) EXPECT_EQ(sheet.pixel(80 * i, y), QColor(30, 30, 34).rgb()) << names[i];
}

TEST_F(OverlayPictures, NothingForARegionFourPointsWide) {
    view_->setRegionSize(QSizeF(4, kH));
    FrameState s;
    s.phase = Phase::countdown;
    s.countdown = 2;
    const QImage img = draw(s, "too-narrow");
    EXPECT_EQ(img, desktop(img.width(), img.height()));
}

TEST_F(OverlayPictures, TheDimDarkensAroundTheHoleOrEverywhere) {
    DimView dim;
    dim.resize(800, 500);
    auto shot = [&](const std::optional<QRectF>& hole, const char* name) {
        dim.update(hole, 0.42);
        dim.runningAnimation()->setCurrentTime(450);
        // The dim is a layer of its own over the desktop.
        QImage layer(800, 500, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            QPainter p(&layer);
            dim.paint(p);
        }
        QImage img = desktop(800, 500);
        {
            QPainter p(&img);
            p.drawImage(0, 0, layer);
        }
        EXPECT_TRUE(img.save(QString::fromStdString((folder() / name).string())));
        return img;
    };
    const QImage plain = desktop(800, 500);
    auto darkened = [&](const QImage& img, QPoint at) { return double(qGray(img.pixel(at))) / qGray(plain.pixel(at)); };
    const QImage holed = shot(QRectF(300, 100, 180, 320), "dim-hole.png");
    EXPECT_EQ(holed.pixel(390, 260), plain.pixel(390, 260));
    for (QPoint at : {QPoint(10, 10), QPoint(290, 260), QPoint(490, 260), QPoint(390, 430), QPoint(390, 90)})
        EXPECT_NEAR(darkened(holed, at), 0.58, 0.03) << at.x() << "," << at.y();
    const QImage sheet = shot(std::nullopt, "dim-whole.png");
    // One even sheet: the rows where the upper and lower panes meet are as dark as the rest.
    for (int y : {10, 249, 250, 251, 490}) EXPECT_NEAR(darkened(sheet, QPoint(400, y)), 0.58, 0.03) << y;
}

}  // namespace
}  // namespace tavo::app
