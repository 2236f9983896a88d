// The status island's rules: what a click does where and in which phase, the Start over that asks
// twice for a long take, the input region that follows the content, the status texts and the
// level bars; and the teleprompter's offsets, its one layout and its timer that runs only while
// the text moves.

#include <gtest/gtest.h>

#include <functional>

#include <QImage>
#include <QPainter>

#include "app/studio_chrome/island.h"
#include "app/studio_chrome/studio_chrome_test_support.h"

namespace tavo::app {
namespace {

using testing::at;

class IslandTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::qtApp();
        studio_ = testing::makeStudio();
        actions_ = std::make_unique<testing::FakeStudioActions>(*studio_);
        view_ = std::make_unique<IslandView>(*actions_, 0, 0);
        view_->clock = [this] { return now_; };
    }
    Island::Layout layout() const { return view_->layout(); }
    std::unique_ptr<Studio> studio_;
    std::unique_ptr<testing::FakeStudioActions> actions_;
    std::unique_ptr<IslandView> view_;
    Date now_ = at(0);
};

TEST_F(IslandTest, PillClickStopsOnlyARecording) {
    const QPointF pill = layout().pill.center();
    const QPointF above(pill.x(), 2);  // the padding above the pill takes clicks too
    for (Phase ph : {Phase::countdown, Phase::finishing, Phase::framing}) {
        studio_->setPhase(ph);
        view_->click(pill);
        view_->click(above);
    }
    EXPECT_TRUE(actions_->calls.empty());
    testing::startRecording(*studio_);
    view_->click(above);
    EXPECT_EQ(actions_->calls, std::vector<std::string>{"stopRecording"});
}

TEST_F(IslandTest, ControlsComeWithHoverDuringARecordingOnly) {
    studio_->setPhase(Phase::countdown);
    view_->pointerAt(layout().pill.center());
    EXPECT_TRUE(view_->hover());
    EXPECT_FALSE(view_->controlsShown());
    EXPECT_TRUE(layout().controls.isEmpty());

    testing::startRecording(*studio_);
    ASSERT_TRUE(view_->controlsShown());
    const auto b = layout().buttons;
    view_->click(b[1].center());
    view_->click(b[2].center());
    EXPECT_EQ(actions_->calls, (std::vector<std::string>{"togglePause", "stopRecording"}));

    // Off the content the pointer is not on the island: the buttons go and take no clicks.
    view_->pointerAt(QPointF(20, 300));
    EXPECT_FALSE(view_->hover());
    actions_->calls.clear();
    view_->click(b[1].center());
    EXPECT_TRUE(actions_->calls.empty());
}

TEST_F(IslandTest, InputRegionIsTheContentAlone) {
    auto covers = [&](QPointF p) {
        for (const QRect& r : view_->contentRegion())
            if (QRectF(r).contains(p)) return true;
        return false;
    };
    studio_->setPhase(Phase::countdown);
    ASSERT_EQ(view_->contentRegion().size(), 1u);
    EXPECT_TRUE(covers(layout().pill.center()));
    // The panel's transparent rest (it also lies over the menu bar) lets clicks through.
    for (QPointF p : {QPointF(10, 10), QPointF(630, 10), QPointF(320, 200), QPointF(320, 50)})
        EXPECT_FALSE(covers(p)) << p.x() << "," << p.y();

    Prefs prefs = studio_->prefs();
    prefs.script = " ";  // any character counts as a script
    studio_->setPrefs(prefs);
    EXPECT_TRUE(view_->prompterShown());
    EXPECT_TRUE(covers(QPointF(320, 100)));
    // The nudge buttons reach past the card's right edge and still take the pointer.
    EXPECT_TRUE(covers(layout().prompter.topLeft() + PrompterView::downButton().center()));

    prefs.script.clear();
    studio_->setPrefs(prefs);
    EXPECT_FALSE(view_->prompterShown());
    EXPECT_FALSE(covers(QPointF(320, 100)));

    // The island window hands the region to its panel, and updates it when the buttons come.
    PanelStack panels;
    IslandWindow window(panels);
    window.show(QRect(0, 0, 1920, 1080), *actions_);
    ASSERT_TRUE(window.panel()->inputRegion());
    EXPECT_EQ(*window.panel()->inputRegion(), window.view()->contentRegion());
    EXPECT_EQ(window.panel()->geometry(), QRect(640, 0, 640, 320));
    testing::startRecording(*studio_);
    window.view()->pointerAt(QPointF(320, 20));
    EXPECT_EQ(window.panel()->inputRegion()->size(), 2u);
}

// A grab cannot see beneath the island: capture clears what the panel covers, by its shape. The
// panel is shaped to what it draws (no 640 × 320 box), and stands off the capture frame.
TEST_F(IslandTest, PanelIsShapedToWhatItDrawsAndStandsOffTheFrame) {
    auto area = [](const std::vector<QRect>& parts) {
        int a = 0;
        for (const QRect& r : parts) a += r.width() * r.height();
        return a;
    };
    studio_->setPhase(Phase::countdown);
    PanelStack panels;
    IslandWindow window(panels);
    window.show(QRect(0, 0, 1920, 1080), *actions_);
    ASSERT_TRUE(window.panel()->visibleShape()) << "an unshaped island is cleared from capture as a 640 x 320 box";
    const auto pillOnly = *window.panel()->visibleShape();
    EXPECT_LT(area(pillOnly), 200 * 40);
    for (const QRect& r : pillOnly) EXPECT_LE(r.bottom(), 40);
    // The buttons join the shape as they come, the prompter with the script.
    testing::startRecording(*studio_);
    window.view()->pointerAt(QPointF(320, 20));
    ASSERT_GT(window.view()->controlsProgress() + (window.view()->controlsMotion() ? 1 : 0), 0);
    if (auto* m = window.view()->controlsMotion()) m->setCurrentTime(m->duration());
    EXPECT_GT(area(*window.panel()->visibleShape()), area(pillOnly));

    // Where it stands: the top centre, unless what it draws would lie over the frame; then in
    // the wider room beside it.
    struct Case {
        const char* what;
        QRect frame;
        bool prompter;
        int centre;
    };
    const QRect screen(0, 0, 1920, 1080);
    const Case cases[] = {
        {"no frame", QRect(), false, 960},
        {"frame below the pill", QRect(700, 120, 500, 900), false, 960},
        {"frame below the pill, prompter", QRect(700, 120, 500, 900), true, 1560},
        {"frame at the top centre", QRect(760, 0, 400, 700), false, 380},
        {"frame at the top, left of centre", QRect(100, 10, 900, 700), false, 1460},
        {"frame beside the pill", QRect(1080, 0, 400, 700), false, 960},
    };
    for (const Case& c : cases) {
        const QRect panel = Island::placement(screen, c.frame, c.prompter);
        EXPECT_EQ(panel.size(), QSize(640, 320)) << c.what;
        EXPECT_EQ(panel.top(), 0) << c.what;
        EXPECT_NEAR(panel.center().x(), c.centre, 1) << c.what;
    }
}

// The countdown's digit in the pill changes when the frame's and the phone's do: at once, with
// no roll that would leave "Rolling in 2" showing beside a 1. The recorded time still rolls.
TEST_F(IslandTest, TheCountdownTextChangesAtOnce) {
    studio_->setPhase(Phase::countdown);
    studio_->setCountdown(3);
    studio_->setCountdown(2);
    EXPECT_EQ(view_->status().progress(), 1);
    EXPECT_EQ(view_->status().motion(), nullptr);
    testing::startRecording(*studio_);
    now_ = at(3);
    view_->refreshStatus();
    EXPECT_LT(view_->status().progress(), 1) << "a new time rolls in";
}

// Leaving (the take saved and in review, or the countdown called off) the island fades out with
// the words it showed: no roll to the take's time beneath "Saving", no "0:00" for a countdown.
TEST_F(IslandTest, ItLeavesWithTheWordsItShowed) {
    const auto picture = [&] {
        QImage img(640, 60, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        view_->paint(p, now_);
        return img;
    };
    const struct {
        const char* what;
        std::function<void()> last;  // the island's last phase
        Phase leaving;
    } cases[] = {
        {"saved",
         [&] {
             testing::startRecording(*studio_);
             now_ = at(10.4);
             view_->refreshStatus();
             studio_->setPhase(Phase::finishing);
         },
         Phase::review},
        {"countdown called off",
         [&] {
             studio_->setPhase(Phase::countdown);
             studio_->setCountdown(2);
         },
         Phase::framing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.last();
        if (auto* m = view_->status().motion()) m->setCurrentTime(m->duration());
        const QImage before = picture();
        studio_->setPhase(c.leaving);
        EXPECT_EQ(view_->status().progress(), 1) << "a roll started";
        EXPECT_TRUE(picture() == before);
    }
}

TEST_F(IslandTest, StartOverAsksTwiceForALongTake) {
    testing::startRecording(*studio_);
    view_->pointerAt(layout().pill.center());
    const QPointF restart = layout().buttons[0].center();

    // A short take restarts at once.
    now_ = at(4.9);
    view_->click(restart);
    EXPECT_EQ(actions_->calls, std::vector<std::string>{"restartTake"});

    // Past 5 s the first click only arms the button; a second within 3 s drops the take.
    actions_->calls.clear();
    now_ = at(12);
    view_->click(restart);
    EXPECT_TRUE(actions_->calls.empty());
    EXPECT_TRUE(view_->confirmingRestart());
    now_ = at(14.9);
    view_->click(restart);
    EXPECT_EQ(actions_->calls, std::vector<std::string>{"restartTake"});
    EXPECT_FALSE(view_->confirmingRestart());

    // A second click after the window has passed arms it again instead.
    actions_->calls.clear();
    now_ = at(20);
    view_->click(restart);
    now_ = at(23.5);
    EXPECT_FALSE(view_->confirmingRestart());
    view_->click(restart);
    EXPECT_TRUE(actions_->calls.empty());
    EXPECT_TRUE(view_->confirmingRestart());

    // Leaving the recording drops a pending confirmation.
    studio_->setPhase(Phase::finishing);
    EXPECT_FALSE(view_->confirmingRestart());
}

TEST(IslandStatus, TextsByPhase) {
    testing::qtApp();
    auto studio = testing::makeStudio();
    studio->setPhase(Phase::countdown);
    studio->setCountdown(2);
    EXPECT_EQ(Island::status(*studio, at(0)), "Rolling in 2");
    studio->setPhase(Phase::recording);
    studio->setRecordStart(testing::t0());
    EXPECT_EQ(Island::status(*studio, at(7.9)), "0:07");
    // A pause freezes the time.
    studio->setPausedAt(at(10));
    EXPECT_EQ(Island::status(*studio, at(70)), "0:10");
    studio->setPhase(Phase::finishing);
    EXPECT_EQ(Island::status(*studio, at(70)), "Saving");
}

TEST(IslandLevel, BarHeights) {
    struct Case {
        double level;
        bool active;
        std::array<double, 5> heights;
    };
    const std::vector<Case> cases{
        {0.1, true, {3, 3, 3, 3, 3}},         {0.2, true, {3, 3, 3, 3, 3}},  {0.5, true, {3.15, 5.6, 7, 4.9, 3.5}},
        {1.0, true, {6.3, 11.2, 14, 9.8, 7}}, {1.0, false, {3, 3, 3, 3, 3}}, {std::nan(""), true, {3, 3, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        const auto h = Island::barHeights(c.level, c.active);
        for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(h[i], c.heights[i], 1e-9) << c.level << " bar " << i;
    }
}

TEST(PrompterOffset, Table) {
    struct Case {
        Phase phase;
        double elapsed, speed, nudge, offset;
    };
    const std::vector<Case> cases{
        {Phase::recording, 0, 30, 0, 0},      // the first line waits 30 points down
        {Phase::recording, 0.8, 30, 0, 0},    // ...for 0.8 s of recorded time
        {Phase::recording, 10, 30, 0, 276},   // then moves at the speed
        {Phase::countdown, 10, 30, 90, 90},   // the countdown keeps only the nudge
        {Phase::recording, 10, 30, 90, 366},  // which the scrolling adds to
        {Phase::recording, 1, 30, -60, -54},  // nudging back can go below 0
        {Phase::recording, 100, 0, 0, 0},     // speed 0 never scrolls
        {Phase::finishing, 50, 30, 0, 0},    {Phase::recording, 10, std::nan(""), 30, 30},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Prompter::offset(c.phase, c.elapsed, c.speed, c.nudge), c.offset, 1e-9)
            << int(c.phase) << " " << c.elapsed << " " << c.speed << " " << c.nudge;
}

TEST(Prompter, PausedTextStandsAndGoesOnFromThere) {
    testing::qtApp();
    auto studio = testing::makeStudio();
    PrompterView view(*studio);
    testing::startRecording(*studio);
    studio->setPausedAt(at(5));
    EXPECT_NEAR(view.offsetAt(at(30)), (5 - 0.8) * 30, 1e-9);
    studio->setPausedAt(std::nullopt);
    studio->setPausedTotal(25);
    EXPECT_NEAR(view.offsetAt(at(30)), (5 - 0.8) * 30, 1e-9);
    EXPECT_NEAR(view.offsetAt(at(31)), (6 - 0.8) * 30, 1e-9);
}

TEST(Prompter, LaysOutOnceAndTicksOnlyWhileMoving) {
    testing::qtApp();
    auto studio = testing::makeStudio();
    Prefs prefs = studio->prefs();
    prefs.script = "One line of the script that goes on long enough to wrap onto a second line of the card.";
    studio->setPrefs(prefs);
    PrompterView view(*studio);
    view.show();
    studio->setPhase(Phase::countdown);
    EXPECT_FALSE(view.ticking());  // still text: no frames drawn on a timer

    QImage img(600, 160, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 5; ++i) {
        QPainter p(&img);
        view.paint(p, at(i));
    }
    EXPECT_EQ(view.layouts(), 1);

    testing::startRecording(*studio);
    EXPECT_TRUE(view.ticking());
    studio->setPausedAt(at(3));
    EXPECT_FALSE(view.ticking());
    studio->setPausedAt(std::nullopt);
    EXPECT_TRUE(view.ticking());
    // A pace of zero would stop the prompter for good: it is no pace at all, and the default stands.
    prefs.prompterSpeed = 0;
    studio->setPrefs(prefs);
    EXPECT_EQ(studio->prefs().prompterSpeed, Prefs{}.prompterSpeed);
    EXPECT_TRUE(view.ticking());

    // A new script is laid out again, once.
    prefs.script = "Another script.";
    studio->setPrefs(prefs);
    for (int i = 0; i < 3; ++i) {
        QPainter p(&img);
        view.paint(p, at(i));
    }
    EXPECT_EQ(view.layouts(), 2);

    view.hide();
    prefs.prompterSpeed = 30;
    studio->setPrefs(prefs);
    EXPECT_FALSE(view.ticking());  // a hidden prompter never ticks
}

TEST(Prompter, NudgeButtonsOnlyUnderThePointer) {
    testing::qtApp();
    auto studio = testing::makeStudio();
    auto actions = std::make_unique<testing::FakeStudioActions>(*studio);
    Prefs prefs = studio->prefs();
    prefs.script = "Hello";
    studio->setPrefs(prefs);
    IslandView island(*actions, 0, 0);
    studio->setPhase(Phase::countdown);
    const QPointF origin = island.layout().prompter.topLeft();
    PrompterView* p = island.prompter();
    for (int i = 0; i < 3; ++i) island.click(origin + PrompterView::downButton().center());
    EXPECT_EQ(p->nudge(), 90);
    island.click(origin + PrompterView::upButton().center());
    EXPECT_EQ(p->nudge(), 60);
    p->setHover(false);
    EXPECT_FALSE(p->hover());
}

}  // namespace
}  // namespace tavo::app
