// The studio's transitions: the value of each curve at chosen moments (the reference numbers come
// from the closed forms of the Bézier and the damped spring, worked out apart from this code),
// which characters of a numeric text roll, and the rolling text as drawn.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include "app/overlays/overlay_test_support.h"
#include "app/theme/motion.h"
#include "app/theme/theme.h"

namespace tavo::app {
namespace {

// Holds the values that Motion gives for its transitions against tables of expected numbers.
// Curves turn elapsed seconds into a progress from 0 to 1, and other functions turn that progress
// into offsets, opacities and card rectangles, so these can be checked without a clock.
// RollingText, run and Tween carry progress through time on a Qt animation, and their tests either
// set the animation's time by hand or wait in an event loop. Tests that draw text or run
// animations call testing::qtApp() first, because Qt's fonts and timers need an application
// object.
TEST(Motion, EachTransitionAtChosenMoments) {
    const struct {
        const char* name;
        Motion::Curve curve;
        // t is in seconds since the start and value is the progress reached. Eased curves depend
        // only on the fraction of their length that has passed: 0.1 s of the 0.2 s hint and 0.3 s
        // of the 0.6 s reel progress are both half, so both expect 0.6846.
        double t, value;
    } cases[] = {
        // Ease-out over 0.18 s: fast at first, gentle at the end.
        {"face look", Motion::faceLook(), -0.1, 0},
        {"face look", Motion::faceLook(), 0, 0},
        {"face look", Motion::faceLook(), 0.045, 0.3781},
        {"face look", Motion::faceLook(), 0.09, 0.6846},
        {"face look", Motion::faceLook(), 0.135, 0.9065},
        {"face look", Motion::faceLook(), 0.18, 1},
        {"face look", Motion::faceLook(), 5, 1},
        {"grip", Motion::grip(), 0.09, 0.6846},
        {"hint", Motion::hint(), 0.1, 0.6846},
        {"hint", Motion::hint(), 0.2, 1},
        {"reel progress", Motion::reelProgress(), 0.15, 0.3781},
        {"reel progress", Motion::reelProgress(), 0.3, 0.6846},
        {"reel progress", Motion::reelProgress(), 0.6, 1},
        // The level ring moves evenly.
        {"level ring", Motion::levelRing(), 0.02, 0.25},
        {"level ring", Motion::levelRing(), 0.04, 0.5},
        {"level ring", Motion::levelRing(), 0.08, 1},
        // The record button's spring (0.34 s, 0.7) overshoots by about 4.6 %.
        {"record", Motion::recordMorph(), 0.05, 0.2715},
        {"record", Motion::recordMorph(), 0.1, 0.6714},
        {"record", Motion::recordMorph(), 0.2, 1.0305},
        {"record", Motion::recordMorph(), 0.3, 1.0289},
        {"record", Motion::recordMorph(), 2, 1},
        // The studio's spring (0.38 s, 0.84) barely passes its end.
        {"studio", Motion::studio(), 0.05, 0.2148},
        {"studio", Motion::studio(), 0.1, 0.5428},
        {"studio", Motion::studio(), 0.2, 0.9199},
        {"studio", Motion::studio(), 0.3, 1.0035},
        {"studio", Motion::studio(), 2, 1},
        // Numbers roll and texts cross-fade on a critically damped spring of 0.5 s: no overshoot.
        {"count up", Motion::countUp(), 0.05, 0.1313},
        {"count up", Motion::countUp(), 0.1, 0.3577},
        {"count up", Motion::countUp(), 0.3, 0.8900},
        {"count up", Motion::countUp(), 0.5, 0.9864},
        {"count up", Motion::countUp(), 0.75, 1},
        {"cross-fade", Motion::crossFade(), 0.2, 0.7154},
    };
    // The tolerance is tight enough to show that a spring is set to 1 once its length has passed.
    // At 0.75 s the bare count-up formula still lacks (1 + 9.42)·e^-9.42, about 0.0008, which
    // would fail; the row passes because the curve lasts only about 0.738 s.
    for (const auto& c : cases) EXPECT_NEAR(c.curve.at(c.t), c.value, 5e-4) << c.name << " at " << c.t;
}

TEST(Motion, LengthsOfTheTransitions) {
    const struct {
        const char* name;
        Motion::Curve curve;
        // For springs the length follows from response and damping. Count up has 2π / 0.5 s =
        // 12.57 per second, so at 0.738 s the distance left is (1 + 9.27)·e^-9.27, about 0.00096,
        // just inside the 0.001 band. Changing a spring's numbers therefore changes its row here
        // and its values in the table above.
        int milliseconds;
    } cases[] = {
        {"face look", Motion::faceLook(), 180},
        {"hint", Motion::hint(), 200},
        {"level ring", Motion::levelRing(), 80},
        {"reel progress", Motion::reelProgress(), 600},
        // Springs last until they stay within 0.001 of their end.
        {"record", Motion::recordMorph(), 559},
        {"studio", Motion::studio(), 530},
        {"count up", Motion::countUp(), 738},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.curve.milliseconds(), c.milliseconds, 5) << c.name;
    // No spring jumps at its end: the last step is within the settle band.
    for (const Motion::Curve& c : {Motion::recordMorph(), Motion::studio(), Motion::countUp()})
        EXPECT_NEAR(c.at(c.seconds - 1e-6), 1, 0.0011);
}

TEST(Motion, ANumberRollsOnlyWhereItChanges) {
    // Writes one sign for each character, '.' for one that stays and '^' for one that rolls, so a
    // failure prints as a pattern that lines up with the text.
    auto marks = [](const std::vector<bool>& stays) {
        std::string s;
        for (bool b : stays) s += b ? '.' : '^';
        return s;
    };
    const struct {
        // Each marks string is as long as its own text, so the two differ in length when the texts
        // do. With equal lengths a changed digit leaves its neighbours alone: in "0:59" to "1:00"
        // the colon stays although the digit before it rolls. A changed letter, in contrast, makes
        // everything after it roll.
        const char *from, *to, *fromMarks, *toMarks;
    } cases[] = {
        {"1:05", "1:06", "...^", "...^"},
        {"0:59", "1:00", "^.^^", "^.^^"},
        {"Rolling in 3", "Rolling in 2", "...........^", "...........^"},
        // A longer number shifts everything: only the common beginning stays.
        {"9:59", "10:00", "^^^^", "^^^^^"},
        {"Rolling in 1", "0:00", "^^^^^^^^^^^^", "^^^^"},
        {"Saving", "Saving", "......", "......"},
        // A changed letter moves what follows, so the rest rolls too.
        {"Paused 1:00", "Pauses 1:00", ".....^^^^^^", ".....^^^^^^"},
        {"", "0:00", "", "^^^^"},
    };
    for (const auto& c : cases) {
        const Motion::Roll r = Motion::roll(QString::fromUtf8(c.from), QString::fromUtf8(c.to));
        EXPECT_EQ(marks(r.fromStays), c.fromMarks) << c.from << " -> " << c.to;
        EXPECT_EQ(marks(r.toStays), c.toMarks) << c.from << " -> " << c.to;
    }
}

TEST(Motion, CountingUpTheNewDigitRisesFromBelow) {
    const struct {
        double progress;
        bool countsDown;
        // A positive offset lies below the resting place. Counting up, the new digit is at 0.6·(1
        // - progress) and the old one at -0.6·progress; counting down swaps the signs. At 1.02
        // this gives -0.012 and -0.612, while the opacities are held at 1 and 0.
        double inOffset, inOpacity, outOffset, outOpacity;
    } cases[] = {
        {0, false, 0.6, 0, 0, 1},
        {0.5, false, 0.3, 0.5, -0.3, 0.5},
        {1, false, 0, 1, -0.6, 0},
        {0, true, -0.6, 0, 0, 1},
        {0.5, true, -0.3, 0.5, 0.3, 0.5},
        {1, true, 0, 1, 0.6, 0},
        // A spring passing its end carries the digit a little past its place, never past full opacity.
        {1.02, false, -0.012, 1, -0.612, 0},
    };
    for (const auto& c : cases) {
        const auto in = Motion::entering(c.progress, c.countsDown), out = Motion::leaving(c.progress, c.countsDown);
        EXPECT_NEAR(in.offset, c.inOffset, 1e-9) << c.progress << c.countsDown;
        EXPECT_NEAR(in.opacity, c.inOpacity, 1e-9) << c.progress << c.countsDown;
        EXPECT_NEAR(out.offset, c.outOffset, 1e-9) << c.progress << c.countsDown;
        EXPECT_NEAR(out.opacity, c.outOpacity, 1e-9) << c.progress << c.countsDown;
    }
}

TEST(Motion, RollingTextKeepsTheStayingPartInPlace) {
    testing::qtApp();
    // Paints white text on opaque black, so the grey level of a pixel tells how opaque the text is
    // there. All three pictures share this setup and can differ only by what paint does.
    auto draw = [](const std::function<void(QPainter&)>& paint) {
        QImage img(120, 60, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::black);
        QPainter p(&img);
        p.setFont(Theme::uiFont(24, 600, &img));
        p.setPen(Qt::white);
        paint(p);
        return img;
    };
    const QPointF origin(10, 40);
    const QImage still = draw([&](QPainter& p) { Theme::drawTicking(p, origin, "1:06"); });
    const QImage half = draw([&](QPainter& p) { Theme::drawRolling(p, origin, "1:05", "1:06", 0.5); });
    const QImage done = draw([&](QPainter& p) { Theme::drawRolling(p, origin, "1:05", "1:06", 1); });
    // The finished roll must match the plain text pixel for pixel, or the number would visibly
    // twitch when the view goes from rolling to drawing it plainly.
    EXPECT_EQ(done, still);
    QImage font(1, 1, QImage::Format_ARGB32_Premultiplied);
    // Measures where the last digit begins, using the same font as the pictures. The one-pixel
    // image only serves as the device to measure for.
    const double stay = Theme::tickingWidth(Theme::uiFont(24, 600, &font), "1:0", &font);
    // "1:0" is where it will stay; the last digit is half-way and half-faded.
    auto column = [](const QImage& img, int x0, int x1) {
        QImage c = img.copy(x0, 0, x1 - x0, img.height());
        return c;
    };
    // The strip ends one pixel before the boundary and the next one starts one pixel after it, so
    // the smoothed edge of the rolling digit cannot decide either comparison.
    EXPECT_EQ(column(half, 0, int(origin.x() + stay) - 1), column(still, 0, int(origin.x() + stay) - 1));
    EXPECT_NE(column(half, int(origin.x() + stay) + 1, 120), column(still, int(origin.x() + stay) + 1, 120));
    // A white glyph at half opacity over black reaches about 128. Where the old and new digits
    // overlap, the second covers half of what remains, giving about 191, still under the limit of
    // 200. The lower limit shows that something was drawn at all.
    int brightest = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = int(origin.x() + stay) + 1; x < 120; ++x) brightest = std::max(brightest, qGray(half.pixel(x, y)));
    EXPECT_LT(brightest, 200) << "both digits are half transparent";
    EXPECT_GT(brightest, 60);
}

TEST(Motion, ARollingTextRollsOnlyFromTheTextShownBefore) {
    testing::qtApp();
    QWidget view;
    Motion::RollingText text;
    text.show(&view, "0:09");
    EXPECT_EQ(text.motion(), nullptr) << "the first text just shows";
    // Views may tell the same text again on each update; that must not start a roll.
    text.show(&view, "0:09");
    EXPECT_EQ(text.motion(), nullptr);
    text.show(&view, "0:10");
    // Has to be an ASSERT, since the lines below use the pointer.
    ASSERT_NE(text.motion(), nullptr);
    EXPECT_EQ(text.motion()->duration(), Motion::countUp().milliseconds());
    // Moves the animation by hand to 100 ms, which makes the result independent of the machine's
    // speed. The expected progress is the count-up curve's value at 0.1 s. No event loop runs
    // afterwards, so the text is still part-way through its roll for the drawings below.
    text.motion()->setCurrentTime(100);
    EXPECT_NEAR(text.progress(), 0.3577, 5e-4);
    // A text not yet told is drawn plainly, never as a roll from an older one.
    auto draw = [&](const std::function<void(QPainter&)>& paint) {
        QImage img(100, 40, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::black);
        QPainter p(&img);
        p.setFont(Theme::uiFont(20, 600, &img));
        p.setPen(Qt::white);
        paint(p);
        return img;
    };
    const QPointF origin(5, 30);
    // "0:11" was never given to show(), so it must come out plain even though a roll is under way.
    // "0:10" is the text being rolled to, so at this moment it must differ from the plain drawing.
    EXPECT_EQ(draw([&](QPainter& p) { text.draw(p, origin, "0:11"); }),
              draw([&](QPainter& p) { Theme::drawTicking(p, origin, "0:11"); }));
    EXPECT_NE(draw([&](QPainter& p) { text.draw(p, origin, "0:10"); }),
              draw([&](QPainter& p) { Theme::drawTicking(p, origin, "0:10"); }));
}

TEST(Motion, TheDriverShowsTheCurveAtTheAnimationsTime) {
    testing::qtApp();
    QObject owner;
    std::vector<double> seen;
    // The callback is given the progress along the curve, not the share of time passed: at 90 of
    // 180 ms it must see 0.6846 rather than 0.5.
    QVariantAnimation* a = Motion::run(&owner, Motion::faceLook(), [&](double p) { seen.push_back(p); });
    EXPECT_EQ(a->duration(), 180);
    a->setCurrentTime(90);
    ASSERT_FALSE(seen.empty());
    EXPECT_NEAR(seen.back(), 0.6846, 5e-4);
    a->setCurrentTime(180);
    // Compared exactly, because a view left a hair short of 1 would never reach its final look.
    EXPECT_EQ(seen.back(), 1);
}

TEST(Motion, CurvesHaveTheirShapes) {
    struct Case {
        const char* what;
        // These bare curves take the fraction of the transition that has passed, not seconds as
        // Motion::Curve::at does.
        double (*curve)(double);
        // A tolerance of 0 demands the exact number. It is used at and beyond the two ends, where
        // rounding must leave no remainder.
        double t, want, tolerance;
    };
    const Case cases[] = {
        {"ease-in-out starts at 0", Motion::easeInOut, 0, 0, 0},
        {"ease-in-out ends at 1", Motion::easeInOut, 1, 1, 0},
        {"ease-in-out is symmetric: half at half", Motion::easeInOut, 0.5, 0.5, 1e-9},
        {"ease-in-out starts slowly", Motion::easeInOut, 0.1, 0.0198, 0.001},
        {"ease-in-out ends slowly", Motion::easeInOut, 0.9, 0.9802, 0.001},
        {"ease-out starts fast", Motion::easeOut, 0.1, 0.1606, 0.002},
        {"ease-out is past half at half", Motion::easeOut, 0.5, 0.6846, 0.002},
        {"before the start", Motion::easeOut, -1, 0, 0},
        {"after the end", Motion::easeInOut, 2, 1, 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.curve(c.t), c.want, c.tolerance) << c.what;
    // Both rise all the way.
    for (auto curve : {Motion::easeInOut, Motion::easeOut}) {
        double previous = 0;
        for (int i = 1; i <= 100; ++i) {
            const double v = curve(i / 100.0);
            EXPECT_GE(v, previous);
            previous = v;
        }
    }
}

TEST(Motion, TimingsOfTheViews) {
    struct Case {
        const char* what;
        Motion::Curve timing;
        // Elapsed time is in seconds. The row that asks the studio spring for its value at its own
        // length allows no tolerance, so the spring has to give exactly 1 there, not merely a
        // value inside the settle band.
        double elapsed, want, tolerance;
    };
    const Case cases[] = {
        {"phase change: half-way at 0.125 s", Motion::phaseChange(), 0.125, 0.5, 1e-6},
        {"phase change: done at 0.25 s", Motion::phaseChange(), 0.25, 1, 0},
        {"toast: done at 0.2 s", Motion::toast(), 0.2, 1, 0},
        {"toast: most of the way by half its time", Motion::toast(), 0.1, 0.6846, 0.002},
        {"shared spring: at rest at first", Motion::studio(), 0, 0, 0},
        {"shared spring: done once settled", Motion::studio(), Motion::studio().seconds, 1, 0},
        {"digit spring: at rest at first", Motion::digit(), 0, 0, 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.timing.at(c.elapsed), c.want, c.tolerance) << c.what;
    // The springs are the shared one (response 0.38 s, damping 0.84) and the digit's (0.5 s,
    // 0.85): the slower one is behind it all the way up, both pass 1 a little and settle within a
    // second.
    const auto shared = Motion::studio(), digit = Motion::digit();
    EXPECT_DOUBLE_EQ(shared.spring.response, 0.38);
    EXPECT_DOUBLE_EQ(shared.spring.damping, 0.84);
    EXPECT_DOUBLE_EQ(digit.spring.response, 0.5);
    EXPECT_DOUBLE_EQ(digit.spring.damping, 0.85);
    double overshoot = 0;
    // Starts after 0, where both springs are equal and a strict comparison would fail. It stops at
    // 0.3 s because the shared spring peaks near 0.35 s and then falls back towards 1, after which
    // the order of the two need not hold.
    for (double t = 0.02; t < 0.3; t += 0.02) EXPECT_LT(digit.at(t), shared.at(t)) << t;
    // The expected peak is 1 + exp(-π·0.84 / sqrt(1 - 0.84²)), about 1.0077, which lies between
    // the two limits below.
    for (double t = 0; t < 1; t += 0.01) overshoot = std::max(overshoot, shared.at(t));
    EXPECT_GT(overshoot, 1.0);
    EXPECT_LT(overshoot, 1.01);
    EXPECT_LT(shared.seconds, digit.seconds);
    EXPECT_LT(digit.seconds, 1.0);
}

TEST(Motion, LooksPartWayThroughTransitions) {
    struct Case {
        const char* what;
        // A look is an opacity and a vertical shift, positive downwards. The third argument of
        // countingDown is the full distance a digit travels: a quarter of the way through, the old
        // digit has moved 40·0.25 = 10 and is already at half opacity, so that it is gone by the
        // middle, when the new one begins to show.
        Motion::Look look, want;
    };
    const Case cases[] = {
        {"fade in, start", Motion::fade(0, true), {0, 0}},
        {"fade in, half", Motion::fade(0.5, true), {0.5, 0}},
        {"fade out, end", Motion::fade(1, false), {0, 0}},
        {"fade past the end keeps opacity in range", Motion::fade(1.02, true), {1, 0}},
        {"fade-and-move in, start: 6 below", Motion::fadeAndMove(0, true), {0, 6}},
        {"fade-and-move in, end: in place", Motion::fadeAndMove(1, true), {1, 0}},
        {"fade-and-move out, half: 3 down", Motion::fadeAndMove(0.5, false), {0.5, 3}},
        {"fade-and-move out, end: 6 down", Motion::fadeAndMove(1, false), {0, 6}},
        {"new digit drops in from above", Motion::countingDown(0, true, 40), {0, -40}},
        {"new digit in place", Motion::countingDown(1, true, 40), {1, 0}},
        {"old digit drops out below, gone half way", Motion::countingDown(0.5, false, 40), {0, 20}},
        {"old digit a quarter out", Motion::countingDown(0.25, false, 40), {0.5, 10}},
        {"new digit not yet there half way", Motion::countingDown(0.5, true, 40), {0, -20}},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(c.look.opacity, c.want.opacity, 1e-9) << c.what;
        EXPECT_NEAR(c.look.dy, c.want.dy, 1e-9) << c.what;
    }
    // Never two digits of a countdown at once.
    for (double p = 0; p <= 1; p += 0.05)
        EXPECT_TRUE(Motion::countingDown(p, false, 40).opacity == 0 || Motion::countingDown(p, true, 40).opacity == 0)
            << p;
    // A spring past its end moves the view a little past its place, never its opacity.
    const auto past = Motion::fadeAndMove(1.02, true);
    // The shift follows 6·(1 - progress), so 1.02 gives -0.12, slightly above the resting place.
    // Opacity is held at 1, the most a painter can use.
    EXPECT_EQ(past.opacity, 1);
    EXPECT_NEAR(past.dy, -0.12, 1e-9);
}

TEST(Motion, CardsSlideBetweenArrangements) {
    Slots top, bottom;
    top.screen = Rect{0, 0, 1080, 960};
    top.camera = Rect{0, 960, 1080, 960};
    top.radius = 0;
    bottom.screen = Rect{0, 960, 1080, 960};
    bottom.camera = Rect{0, 0, 1080, 960};
    // The two radii differ so that the corner can be seen to move along with the cards. Going back
    // from 40 to 0 at 1.05 would give 40 - 40·1.05 = -2, so the last check needs the result held
    // at 0 or above.
    bottom.radius = 40;
    EXPECT_EQ(Motion::between(top, bottom, 0).screen, top.screen);
    // Compares the whole arrangement, since any remainder at the end would leave the cards off
    // their final places.
    EXPECT_EQ(Motion::between(top, bottom, 1), bottom);
    const Slots half = Motion::between(top, bottom, 0.5);
    // Both cards travel 960 in opposite directions, so half-way each is at y = 480 and they cover
    // each other exactly.
    EXPECT_EQ(half.screen, (Rect{0, 480, 1080, 960}));
    EXPECT_EQ(half.camera, (Rect{0, 480, 1080, 960}));
    EXPECT_DOUBLE_EQ(half.radius, 20);
    // What only the target has appears at once; what it lacks is gone at once.
    Slots alone = top;
    // The camera card is optional; clearing it leaves an arrangement with the screen alone, which
    // then serves once as the start and once as the target.
    alone.camera.reset();
    EXPECT_EQ(Motion::between(alone, bottom, 0.3).camera, bottom.camera);
    EXPECT_FALSE(Motion::between(top, alone, 0.3).camera);
    // A spring's overshoot never makes a negative corner.
    EXPECT_GE(Motion::between(bottom, top, 1.05).radius, 0);
}

TEST(Motion, ATweenReachesItsTargetOnTime) {
    testing::qtApp();
    QObject owner;
    std::vector<double> steps;
    Motion::Tween tween(&owner, Motion::phaseChange(), [&](double v) { steps.push_back(v); });
    tween.moveTo(1);
    EXPECT_TRUE(tween.running());
    // Waits in a running event loop, which the animation needs in order to advance. The move takes
    // 0.25 s; the 2 s limit leaves room for a busy machine. The ASSERT keeps the later checks from
    // reading a value that is still moving.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tween.running(); }, 2000));
    EXPECT_EQ(tween.value(), 1);
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps.back(), 1);
    for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_GE(steps[i], steps[i - 1]);
    // A new target mid-way starts from where the value is, without a jump.
    tween.moveTo(0);
    // About a quarter of the 0.25 s move, so the value has left 1 but is still far from 0.
    QTest::qWait(60);
    const double mid = tween.value();
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 1);
    // Drops the steps of the earlier moves, so that front() is the first value reported after the
    // change of target.
    steps.clear();
    tween.moveTo(0.5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tween.running(); }, 2000));
    ASSERT_FALSE(steps.empty());
    // The first step may come a frame or so after the change, hence the wide tolerance. After an
    // exact 60 ms the value is about 0.88, so a jump straight to 0.5 would miss by 0.38 and be
    // caught.
    EXPECT_NEAR(steps.front(), mid, 0.2);
    EXPECT_EQ(tween.value(), 0.5);
    tween.set(0);
    EXPECT_EQ(tween.value(), 0);
    EXPECT_FALSE(tween.running());
}

}  // namespace
}  // namespace tavo::app
