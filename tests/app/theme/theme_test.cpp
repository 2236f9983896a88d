// The studio theme: the timer format, the shared colours, the spring and the fade curve, and
// symbols drawn from the drawing kit's catalogue.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "app/overlays/overlay_test_support.h"
#include "app/theme/symbols.h"
#include "app/theme/theme.h"

namespace tavo::app {
namespace {

TEST(Theme, TimeDropsTheFractionAndHasNoHours) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00"},
        {59.99, "0:59"},
        {60, "1:00"},
        {605.5, "10:05"},
        {4500, "75:00"},
        {3599.999, "59:59"},
        // Durations no timer produces still read as a time, never as garbage.
        {-3, "0:00"},
        {std::nan(""), "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(Theme::time(c.seconds), c.text) << c.seconds;
    // A duration past what a count of seconds holds stays a number of minutes.
    EXPECT_EQ(Theme::time(1e30).back(), '0');
}

// The island and the phone both wait this long to change a take's time: they change together,
// just after the whole second (they used to tick every 250 and 500 ms and read a second apart).
TEST(Theme, ViewsOfATakesTimeWakeJustPastItsNextWholeSecond) {
    const struct {
        double seconds;
        int ms;
    } cases[] = {{0, 1002}, {6.25, 752}, {6.75, 252}, {59.5, 502}, {-1, 1000}, {std::nan(""), 1000}};
    for (const auto& c : cases) EXPECT_EQ(Theme::untilNextSecond(c.seconds), c.ms) << c.seconds;
    for (double s : {0.3, 6.7, 125.01})
        EXPECT_EQ(Theme::time(s + Theme::untilNextSecond(s) / 1000.0), Theme::time(std::floor(s) + 1)) << s;
}

// WCAG's contrast ratio of two opaque sRGB colours.
double contrast(QColor a, QColor b) {
    const auto luminance = [](QColor c) {
        const auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Glass on the desktop (the monitor's card and title bar, the compact bar, menus) over a bright
// desktop: the faint captions, the keyboard hint and the dimmed face-look symbol keep the contrast
// they have over a dark one. A flat fill of black at 0.38 alone let a white desktop through at 64 %
// and the faint text read at 1.5 : 1.
TEST(Theme, FaintTextOnDesktopGlassStaysReadableOverABrightDesktop) {
    const struct {
        const char* what;
        QColor ink;
        double least;
    } inks[] = {
        {"faint caption and hint", Theme::tertiary(), 3.0},
        {"secondary text", Theme::secondary(), 4.5},
        {"face-look symbol at rest", QColor::fromRgbF(1, 1, 1, 0.5f), 3.0},
    };
    for (const QColor desktop : {QColor(Qt::white), QColor(235, 238, 245), QColor(128, 128, 128), QColor(Qt::black)}) {
        QImage img(40, 20, QImage::Format_ARGB32_Premultiplied);
        img.fill(desktop);
        QPainter p(&img);
        QPainterPath shape;
        shape.addRect(QRectF(-5, -5, 50, 30));  // past the edges: no rim inside the picture
        Theme::glass(p, shape, 0.38, Theme::Behind::desktop);
        for (std::size_t i = 0; i < std::size(inks); ++i) p.fillRect(QRect(int(10 + 10 * i), 5, 6, 10), inks[i].ink);
        p.end();
        const QColor glass = img.pixelColor(3, 10);
        for (std::size_t i = 0; i < std::size(inks); ++i) {
            const QColor text = img.pixelColor(int(12 + 10 * i), 10);
            EXPECT_GE(contrast(text, glass), inks[i].least) << inks[i].what << " over " << desktop.name().toStdString();
        }
    }
    // Glass on glass adds no material: a control on the card stays a shade of the card, not a hole.
    QImage card(10, 10, QImage::Format_ARGB32_Premultiplied);
    card.fill(QColor(33, 33, 33));
    QPainter p(&card);
    QPainterPath all;
    all.addRect(QRectF(-5, -5, 20, 20));
    Theme::glass(p, all);
    p.end();
    EXPECT_GT(qGray(card.pixel(5, 5)), 20);
}

TEST(Theme, ColoursAreTheSharedOnes) {
    EXPECT_EQ(Theme::red(), QColor::fromRgbF(1.0f, 0.27f, 0.23f));
    EXPECT_EQ(Theme::green(), QColor::fromRgbF(0.52f, 0.88f, 0.62f));
    EXPECT_NEAR(Theme::secondary().alphaF(), 0.58, 1e-4);
    EXPECT_NEAR(Theme::tertiary().alphaF(), 0.36, 1e-4);
    EXPECT_EQ(&Theme::red(), &Theme::red());
}

TEST(Theme, SpringStartsAtRestOvershootsALittleAndSettles) {
    const Theme::Spring& s = Theme::spring();
    EXPECT_EQ(s.value(0), 0);
    EXPECT_NEAR(s.value(1e-4), 0, 1e-3);  // starts at rest
    double peak = 0;
    for (double t = 0; t < 2; t += 0.001) peak = std::max(peak, s.value(t));
    // A damping fraction of 0.84 overshoots by about exp(-pi ζ / sqrt(1 - ζ²)) ≈ 0.77 %.
    EXPECT_NEAR(peak - 1, std::exp(-M_PI * 0.84 / std::sqrt(1 - 0.84 * 0.84)), 1e-3);
    const double settle = s.settleDuration();
    EXPECT_GT(settle, 0.3);
    EXPECT_LT(settle, 1.0);
    for (double t = settle; t < settle + 2; t += 0.01) EXPECT_NEAR(s.value(t), 1, 0.001);
    const QEasingCurve curve = Theme::springCurve();
    EXPECT_NEAR(curve.valueForProgress(1), 1, 0.001);
    EXPECT_NEAR(curve.valueForProgress(0.5), s.value(0.5 * Theme::springMilliseconds() / 1000.0), 1e-9);
}

// Points of the ease-in-out curve worked out by hand: with the control points (0.42, 0) and
// (0.58, 1) the curve at parameter t is x = 1.26 t - 0.78 t² + 0.52 t³, y = 3 t² - 2 t³, so a
// chosen t gives an exact (x, y) pair without solving for t.
TEST(Theme, FadesFollowTheEaseInEaseOutCurve) {
    const QEasingCurve c = Theme::easeInOut();
    const struct {
        double x, y;
    } points[] = {
        {0, 0},               // t = 0
        {0.11872, 0.028},     // t = 0.1
        {0.274375, 0.15625},  // t = 0.25
        {0.5, 0.5},           // t = 0.5: the curve is symmetric about its middle
        {0.725625, 0.84375},  // t = 0.75
        {0.88128, 0.972},     // t = 0.9
        {1, 1},               // t = 1
    };
    for (const auto& p : points) EXPECT_NEAR(c.valueForProgress(p.x), p.y, 1e-4) << p.x;
    // Symmetric: what is left at 1 - x is what was done at x.
    for (double x : {0.05, 0.2, 0.35, 0.45})
        EXPECT_NEAR(c.valueForProgress(1 - x), 1 - c.valueForProgress(x), 1e-4) << x;
}

TEST(Theme, SymbolsComeFromTheCatalogue) {
    testing::qtApp();
    auto inked = [](const std::string& name) {
        QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            Symbols::draw(p, name, 20, QPointF(20, 20), Qt::white, 1);
        }
        int count = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) count += qAlpha(img.pixel(x, y)) > 128;
        return count;
    };
    for (const char* name : {"cross", "sparkle", "move-arrows", "resize-arrows"}) {
        EXPECT_TRUE(Symbols::has(name)) << name;
        EXPECT_GT(inked(name), 40) << name;
    }
    EXPECT_FALSE(Symbols::has("no-such-symbol"));
    EXPECT_EQ(inked("no-such-symbol"), 0);
}

TEST(Theme, TickingNumbersKeepTheTextAroundThemInPlace) {
    testing::qtApp();
    const QFont font = Theme::uiFont(20, 500);
    // Inter's "1" is narrower than its "8": laid out plainly the word after moves.
    const QFontMetricsF m(font);
    ASSERT_NE(m.horizontalAdvance("Text 11 pt"), m.horizontalAdvance("Text 88 pt"));
    EXPECT_DOUBLE_EQ(Theme::tickingWidth(font, "Text 11 pt"), Theme::tickingWidth(font, "Text 88 pt"));
    EXPECT_DOUBLE_EQ(Theme::tickingWidth(font, "0:07"), Theme::tickingWidth(font, "1:48"));
    EXPECT_DOUBLE_EQ(Theme::tickingWidth(font, "pt"), m.horizontalAdvance("pt"));
    // Drawn, the text after the number starts at the same column whatever the digits.
    auto firstInkOfTail = [&](const QString& text) {
        QImage img(300, 40, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            p.setFont(font);
            p.setPen(Qt::white);
            // Only the tail is visible: the number is covered again before it is looked at.
            Theme::drawTicking(p, QPointF(0, 30), text);
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.fillRect(QRectF(0, 0, Theme::tickingWidth(font, text.left(text.indexOf(' ', 5))), 40), Qt::transparent);
        }
        for (int x = 0; x < img.width(); ++x)
            for (int y = 0; y < img.height(); ++y)
                if (qAlpha(img.pixel(x, y)) > 100) return x;
        return -1;
    };
    EXPECT_EQ(firstInkOfTail("Text 11 pt"), firstInkOfTail("Text 88 pt"));
    EXPECT_GT(firstInkOfTail("Text 11 pt"), 0);
}

}  // namespace
}  // namespace tavo::app
