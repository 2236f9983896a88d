// The studio chrome's rules: which window lights are live in which phase and what they do,
// the compact bar's status and record button by phase, the face menu's capsule and help, which
// card covers the phone, the relaunch that keeps the app when the new process cannot start, the
// spring timings of the movements, and the icon button's round hit shape.

#include <gtest/gtest.h>

#include <fstream>

#include <QMouseEvent>
#include <QProcess>

#include "app/studio_chrome/cards.h"
#include "app/studio_chrome/compact_bar.h"
#include "app/studio_chrome/icon_button.h"
#include "app/studio_chrome/island.h"
#include "app/studio_chrome/studio_chrome_test_support.h"
#include "app/studio_chrome/title_bar.h"

namespace tavo::app {
namespace {

using testing::at;

// Each test gets a fresh Studio and a fake that hands out that same Studio by reference, so a
// change made through studio_ is what the widgets under test see. Operations asked for through
// StudioActions are only logged in calls; a test that needs their effect has to set it on studio_
// itself.
class StudioChrome : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt widgets cannot be built without an application object, so this comes before anything
        // else.
        testing::qtApp();
        studio_ = testing::makeStudio();
        actions_ = std::make_unique<testing::FakeStudioActions>(*studio_);
    }
    // Declared before actions_, which keeps a reference to it: members are destroyed in reverse
    // order, so the fake goes first.
    std::unique_ptr<Studio> studio_;
    std::unique_ptr<testing::FakeStudioActions> actions_;
};

// One WindowLights serves the whole table, so the test also shows that the lights follow the
// studio's present phase and layout rather than those at construction.
TEST_F(StudioChrome, LightsByPhase) {
    WindowLights lights(*actions_, true);
    struct Case {
        Phase phase;
        Layout layout;
        bool close, size;
    };
    for (const Case& c : std::vector<Case>{{Phase::idle, Layout::screen, true, false},
                                           {Phase::framing, Layout::screen, true, true},
                                           {Phase::framing, Layout::me, true, false},
                                           {Phase::countdown, Layout::screen, false, false},
                                           {Phase::recording, Layout::split, false, false},
                                           {Phase::finishing, Layout::screen, false, false},
                                           {Phase::review, Layout::screen, true, false}}) {
        studio_->setPhase(c.phase);
        Prefs p = studio_->prefs();
        p.layout = c.layout;
        studio_->setPrefs(p);
        const auto l = lights.lights();
        // Stops the test here if a light is absent, since the lines below index up to l[2].
        ASSERT_EQ(l.size(), 3u);
        EXPECT_EQ(l[0].enabled, c.close) << int(c.phase);
        EXPECT_TRUE(l[1].enabled);
        EXPECT_EQ(l[2].enabled, c.size) << int(c.phase);
        // A grey light takes no press.
        actions_->calls.clear();
        lights.press(l[0].frame.center());
        lights.press(l[2].frame.center());
        // Built in the order of the presses above. Framing with the screen layout wants close then
        // zoomFrame, framing with the me layout wants close alone, and recording wants an empty
        // list.
        std::vector<std::string> want;
        if (c.close) want.push_back("close");
        if (c.size) want.push_back("zoomFrame");
        EXPECT_EQ(actions_->calls, want) << int(c.phase);
    }
    // Glyphs show only on hover and only on live lights; the hit circle is 18 points.
    studio_->setPhase(Phase::recording);
    const auto l = lights.lights();
    // The point 8.5 to the right lies inside the radius of 9. The next one, 7 across and 7 down,
    // would fit an 18-point square but is about 9.9 from the centre, so it shows that the hit area
    // is round.
    EXPECT_TRUE(lights.lightAt(l[1].frame.center() + QPointF(8.5, 0)).has_value());
    EXPECT_FALSE(lights.lightAt(l[1].frame.center() + QPointF(7, 7)).has_value());

    // The compact light toggles and says which way; compact shows two lights.
    actions_->calls.clear();
    lights.press(l[1].frame.center());
    EXPECT_EQ(actions_->calls, std::vector<std::string>{"setCompact(true)"});
    EXPECT_EQ(l[1].help, "Tuck the phone away  Ctrl+M");
    // The press above was only logged by the fake, so the compact state is set by hand. The list l
    // is a snapshot from before this change, which is why lights() is asked again below.
    studio_->setCompact(true);
    ASSERT_EQ(lights.lights().size(), 2u);
    EXPECT_EQ(lights.lights()[1].help, "Show the phone  Ctrl+M");
    actions_->calls.clear();
    lights.press(lights.lights()[1].frame.center());
    EXPECT_EQ(actions_->calls, std::vector<std::string>{"setCompact(false)"});
}

TEST_F(StudioChrome, CloseHelpNamesTheTrayOnlyWhenOneRuns) {
    // The constructor's flag decides whether the help mentions the tray icon; the shortcut is
    // named either way.
    EXPECT_EQ(WindowLights(*actions_, true).lights()[0].help,
              "Close Tavo  Ctrl+W\nCtrl+Shift+9 or the tray icon brings it back");
    EXPECT_EQ(WindowLights(*actions_, false).lights()[0].help, "Close Tavo  Ctrl+W\nCtrl+Shift+9 brings it back");
}

// The status takes the present time as an argument, so no real clock is involved: a take started
// at t0 and read at 12.5 s shows 0:12, the part second dropped.
TEST_F(StudioChrome, CompactStatusAndRecordButton) {
    MiniRecordButton button(*actions_);
    struct Case {
        Phase phase;
        std::string status, call;
    };
    studio_->setCountdown(3);
    for (const Case& c : std::vector<Case>{{Phase::idle, "Ready", "open"},
                                           {Phase::framing, "Ready", "beginCountdown"},
                                           {Phase::countdown, "Rolling in 3", "cancelCountdown"},
                                           {Phase::recording, "0:12", "stopRecording"},
                                           {Phase::finishing, "Saving", ""}}) {
        studio_->setPhase(c.phase);
        // Given only to the recording row and cleared for the others, so no start time carries
        // over from one row to the next.
        studio_->setRecordStart(c.phase == Phase::recording ? std::optional(testing::t0()) : std::nullopt);
        EXPECT_EQ(CompactBar::status(*studio_, at(12.5)), c.status);
        actions_->calls.clear();
        button.press();
        // An empty call in the table means that the press asks for nothing, as while finishing,
        // and not that an empty string is logged.
        EXPECT_EQ(actions_->calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
    }
    // The loop ended in finishing with no start time, so the recording is set up again. The pause
    // then replaces the running time, even though the clock passed in is well beyond the moment of
    // pausing.
    studio_->setPhase(Phase::recording);
    studio_->setRecordStart(testing::t0());
    studio_->setPausedAt(at(3));
    EXPECT_EQ(CompactBar::status(*studio_, at(12.5)), "Paused");
    EXPECT_EQ(button.help(), "Stop  Ctrl+Shift+9");

    // In review the button goes back to framing and forgets the take, leaving its file alone.
    const auto file = std::filesystem::temp_directory_path() /
                      ("tavo-studio-chrome-take-" + std::to_string(QCoreApplication::applicationPid()) + ".mp4");
    { std::ofstream(file) << "take"; }
    // A pause left over from the recording would blur the check that review reads as Ready.
    studio_->setPausedAt(std::nullopt);
    studio_->setTake(Take{file, 9});
    studio_->setPhase(Phase::review);
    EXPECT_EQ(CompactBar::status(*studio_, at(0)), "Ready");
    EXPECT_EQ(button.help(), "Record  Ctrl+Shift+9");
    actions_->calls.clear();
    button.press();
    // In review the button changes the studio directly instead of going through StudioActions:
    // nothing is logged, yet the phase and the take below have changed.
    EXPECT_TRUE(actions_->calls.empty());
    EXPECT_EQ(studio_->phase(), Phase::framing);
    EXPECT_FALSE(studio_->take().has_value());
    EXPECT_TRUE(std::filesystem::exists(file));
    std::filesystem::remove(file);
}

TEST_F(StudioChrome, FaceMenu) {
    FaceMenuButton menu(*studio_);
    EXPECT_EQ(menu.look(), FaceLook::off);
    EXPECT_EQ(menu.toolTip().toStdString(), "Face in reels: Reels show your face as the camera saw it");
    const int offWidth = menu.width();
    menu.pick(FaceLook::natural);
    ASSERT_NE(menu.lookMotion(), nullptr);
    // Moves the animation straight to its end at 180 ms, so the test needs neither an event loop
    // nor real waiting.
    menu.lookMotion()->setCurrentTime(180);
    EXPECT_GT(menu.width(), offWidth + 20);  // the title joins the symbol
    menu.pick(FaceLook::off);
    // The preference is optional, and Off must be kept as a value of its own, distinct from no
    // choice made. The assertion also guards the dereference below.
    ASSERT_TRUE(studio_->prefs().face.has_value());  // picking Off stores it
    EXPECT_EQ(*studio_->prefs().face, FaceLook::off);
    menu.pick(FaceLook::sculpted);
    EXPECT_EQ(menu.toolTip().toStdString(), "Face in reels: Natural, plus a stronger jawline");
    Prefs p = studio_->prefs();
    p.reels = false;
    studio_->setPrefs(p);
    EXPECT_FALSE(menu.enabledByPrefs());
    EXPECT_EQ(menu.toolTip().toStdString(), "Face finishes your reels; turn on Make a Reel After Each Take to use it");
    // Reels is optional too: only a stored false disables the menu, while no stored value counts
    // as on.
    p.reels.reset();
    studio_->setPrefs(p);
    EXPECT_TRUE(menu.enabledByPrefs());

    // Without the reel actions the title bar has no face menu.
    EXPECT_EQ(TitleBar(*actions_, true, false).faceMenu(), nullptr);
    EXPECT_NE(TitleBar(*actions_, true, true).faceMenu(), nullptr);
}

// The table fixes the precedence. Welcome wins over everything, even in review. After it, review
// shows no card though both accesses are absent. While framing, the screen card comes before the
// camera card, but the me layout does not need the screen. The camera is asked for even in the
// screen layout.
TEST(Cards, WhichCardCoversThePhone) {
    using S = Cards::Shown;
    struct Case {
        bool welcomed;
        Layout layout;
        bool screen, camera;
        Phase phase;
        S shown;
    };
    for (const Case& c : std::vector<Case>{{false, Layout::screen, false, false, Phase::framing, S::welcome},
                                           {false, Layout::screen, true, true, Phase::review, S::welcome},
                                           {true, Layout::screen, false, false, Phase::framing, S::screen},
                                           {true, Layout::screen, true, false, Phase::framing, S::camera},
                                           {true, Layout::me, false, true, Phase::framing, S::none},
                                           {true, Layout::me, false, false, Phase::framing, S::camera},
                                           {true, Layout::split, false, false, Phase::review, S::none},
                                           {true, Layout::split, true, true, Phase::recording, S::none}})
        EXPECT_EQ(Cards::choose(c.welcomed, c.layout, c.screen, c.camera, c.phase), c.shown);
    // The camera card names its cause.
    EXPECT_NE(Cards::camera(CameraTrouble::missing), Cards::camera(CameraTrouble::busy));
    EXPECT_NE(Cards::camera(CameraTrouble::denied).detail.find("video group"), std::string::npos);
}

// Events are sent straight to the cards, so they need not be shown. The button rectangles are in
// the card's own coordinates, and the press alone triggers the action, without a release.
TEST_F(StudioChrome, TryAgainAndStart) {
    PermissionCard card(*actions_, Cards::screen());
    // The button's place is worked out from the card's size, so the size is set before the
    // rectangle is read.
    card.resize(300, 560);
    const QRectF b = card.tryAgainButton();
    QMouseEvent press(QEvent::MouseButtonPress, b.center(), card.mapToGlobal(b.center()), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&card, &press);
    EXPECT_EQ(actions_->calls, std::vector<std::string>{"retryAccess"});

    WelcomeCard welcome(*studio_);
    welcome.resize(300, 560);
    const QRectF s = welcome.startButton();
    // For a card 300 wide this is 248.
    EXPECT_NEAR(s.width(), 300 - 52, 1e-9);  // as wide as the text column
    // One point in from the corner is inside the button's rectangle but outside its rounded end,
    // so a plain rectangle test in the card would fail here.
    QMouseEvent corner(QEvent::MouseButtonPress, s.topLeft() + QPointF(1, 1), QPointF(), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
    QCoreApplication::sendEvent(&welcome, &corner);
    EXPECT_FALSE(studio_->welcomed());  // outside the capsule
    QMouseEvent start(QEvent::MouseButtonPress, s.center(), QPointF(), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&welcome, &start);
    // The card is built on the Studio alone and writes the welcomed flag there, not through
    // StudioActions.
    EXPECT_TRUE(studio_->welcomed());
}

TEST(Relaunch, QuitsOnlyAfterTheNewProcessStarts) {
    testing::qtApp();
    int quits = 0;
    std::vector<QStringList> spawned;
    // The first hook stands for starting the process and returns whether that worked; the second
    // stands for quitting. With both replaced, the test starts no process and does not end itself.
    Relaunch::Hooks failing{[&](const QString&, const QStringList& a) {
                                spawned.push_back(a);
                                return false;
                            },
                            [&] { ++quits; }};
    EXPECT_EQ(Relaunch::now(Phase::framing, failing), Relaunch::Result::failed);
    EXPECT_EQ(quits, 0);  // the app stays
    ASSERT_EQ(spawned.size(), 1u);
    // The new instance is told which process to wait for.
    EXPECT_EQ(spawned[0], (QStringList{"--after-pid", QString::number(QCoreApplication::applicationPid())}));

    // Both sets of hooks raise the same quits counter, so the 1 at the end also covers the failed
    // and the refused attempts before it.
    Relaunch::Hooks working{[&](const QString&, const QStringList&) { return true; }, [&] { ++quits; }};
    for (Phase busy : {Phase::countdown, Phase::recording, Phase::finishing})
        EXPECT_EQ(Relaunch::now(busy, working), Relaunch::Result::refused);
    EXPECT_EQ(quits, 0);
    // Review is not among the busy phases, so a finished take does not hold the relaunch back.
    EXPECT_EQ(Relaunch::now(Phase::review, working), Relaunch::Result::started);
    EXPECT_EQ(quits, 1);
}

TEST(Relaunch, NewInstanceWaitsForTheOldOne) {
    testing::qtApp();
    // No predecessor named: no wait.
    auto start = std::chrono::steady_clock::now();
    Relaunch::awaitPredecessor({"Tavo"}, 5);
    // A value that does not parse as a number is treated like no predecessor at all. Both calls
    // together have to fit in the 100 ms below.
    Relaunch::awaitPredecessor({"Tavo", "--after-pid", "not-a-number"}, 5);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));

    // A process that ends after 0.4 s is waited for, and no longer.
    qint64 pid = 0;
    // The process is started detached, so it is not a child that the test would have to reap. An
    // ended but unreaped child keeps its process id in use and could look as if it were still
    // running.
    ASSERT_TRUE(QProcess::startDetached("sleep", {"0.4"}, {}, &pid));
    start = std::chrono::steady_clock::now();
    Relaunch::awaitPredecessor({"Tavo", "--after-pid", QString::number(pid)}, 5);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound is below 400 ms because the sleep is already under way when the clock is
    // read. The upper bound leaves room for a slow machine.
    EXPECT_GT(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
}

TEST_F(StudioChrome, FaceLookGlidesToItsCapsule) {
    const struct {
        FaceLook look;
        bool hover;
        double padding, fill, foreground;
    } cases[] = {
        {FaceLook::off, false, 5, 0, 0.5},          {FaceLook::off, true, 5, 0.1, 0.8},
        {FaceLook::natural, false, 8, 0.16, 0.95},  {FaceLook::natural, true, 8, 0.16, 0.95},
        {FaceLook::sculpted, false, 8, 0.16, 0.95},
    };
    // Hovering matters only for Off, where the fill goes from 0 to 0.1 and the foreground from 0.5
    // to 0.8. Natural gives the same capsule either way. The values are compared exactly, so they
    // have to be the plain constants.
    for (const auto& c : cases) {
        const auto k = FaceMenu::capsule(c.look, c.hover);
        EXPECT_EQ(k.padding, c.padding) << int(c.look) << c.hover;
        EXPECT_EQ(k.fill, c.fill) << int(c.look) << c.hover;
        EXPECT_EQ(k.foreground, c.foreground) << int(c.look) << c.hover;
    }

    FaceMenuButton menu(*studio_);
    const int offWidth = menu.width();
    EXPECT_EQ(menu.lookMotion(), nullptr) << "nothing moves before a change";
    menu.pick(FaceLook::natural);
    ASSERT_NE(menu.lookMotion(), nullptr);
    EXPECT_EQ(menu.lookMotion()->duration(), 180);
    // Picking a look must not resize the button at once, or it would jump before the glide begins.
    EXPECT_EQ(menu.width(), offWidth) << "the glide starts from the old capsule";
    menu.lookMotion()->setCurrentTime(180);
    const int naturalWidth = menu.width();
    // Half-way in time the ease-out has covered about 68 % of the way.
    menu.pick(FaceLook::off);
    menu.lookMotion()->setCurrentTime(90);
    // For example, a glide from 100 to 60 would stand near 72.6 here. The tolerance of 1 allows
    // for the width being a whole number.
    EXPECT_NEAR(menu.width(), naturalWidth + (offWidth - naturalWidth) * 0.6846, 1.0);
    // A change in the middle of a glide starts from the nearer look and still ends at the new one.
    menu.pick(FaceLook::sculpted);
    // The previous glide was left at 90 ms, so this one starts from a width between the two looks.
    // Only its end is checked.
    menu.lookMotion()->setCurrentTime(180);
    Prefs p = studio_->prefs();
    EXPECT_EQ(p.face, FaceLook::sculpted);
    EXPECT_GT(menu.width(), offWidth + 20);
}

TEST_F(StudioChrome, SpringTimings) {
    // The record button morphs on a spring of response 0.34 s and damping 0.7: it overshoots the
    // stop square a little and settles within about half a second.
    const Theme::Spring s = MiniRecordButton::morphSpring();
    EXPECT_DOUBLE_EQ(s.response, 0.34);
    EXPECT_DOUBLE_EQ(s.damping, 0.7);
    double peak = 0;
    // Samples the curve every 5 ms to find its highest point. A spring with damping ratio 0.7 that
    // starts at rest overshoots by about 4.6 %, so the peak should be near 1.046, well inside the
    // bounds below.
    for (double t = 0; t < 1; t += 0.005) peak = std::max(peak, s.value(t));
    EXPECT_GT(peak, 1.03);
    EXPECT_LT(peak, 1.08);
    EXPECT_GT(s.settleDuration(), 0.3);
    EXPECT_LT(s.settleDuration(), 0.7);
    // The pair is the side and the corner radius. At 0 the radius is half the side, which makes a
    // circle; at 1 it is a small square with rounded corners.
    EXPECT_EQ(MiniRecordButton::shape(0), std::make_pair(24.0, 12.0));
    EXPECT_EQ(MiniRecordButton::shape(1), std::make_pair(13.0, 4.0));

    MiniRecordButton button(*actions_);
    // The button already exists when the phase changes and starts its morph from that change,
    // without being pressed.
    testing::startRecording(*studio_);
    ASSERT_NE(button.morphMotion(), nullptr);
    button.morphMotion()->setCurrentTime(button.morphMotion()->duration() / 2);
    // The motion counts in milliseconds and the spring in seconds, so dividing by 2000 both halves
    // and converts: a duration of 500 would be read at 0.25 s.
    EXPECT_NEAR(button.morph(), s.value(button.morphMotion()->duration() / 2000.0), 1e-3);

    // The island's buttons come in on the studio's spring.
    IslandView island(*actions_, 0, 0);
    // The pointer position is handed in directly, so the real pointer plays no part.
    island.pointerAt(island.layout().pill.center());
    ASSERT_NE(island.controlsMotion(), nullptr);
    EXPECT_EQ(island.controlsMotion()->duration(), Theme::springMilliseconds());
    island.controlsMotion()->setCurrentTime(60);
    // The progress is capped at 1, so the spring's overshoot does not carry the controls past
    // their full state.
    EXPECT_NEAR(island.controlsProgress(), std::min(1.0, Theme::spring().value(0.06)), 1e-3);

    // The prompter comes in on the same spring, from above its place, and goes out the same way.
    Prefs prefs = studio_->prefs();
    prefs.script = "Hello";
    studio_->setPrefs(prefs);
    ASSERT_NE(island.prompterMotion(), nullptr);
    EXPECT_EQ(island.prompterMotion()->duration(), Theme::springMilliseconds());
    island.prompterMotion()->setCurrentTime(40);
    // Early in the motion the prompter must still be above its resting place, which it reaches
    // exactly at the end.
    EXPECT_LT(island.prompter()->y(), island.layout().prompter.y());
    island.prompterMotion()->setCurrentTime(island.prompterMotion()->duration());
    EXPECT_EQ(island.prompter()->pos(), island.layout().prompter.topLeft().toPoint());
    prefs.script.clear();
    studio_->setPrefs(prefs);
    // Clearing the script starts the way out. The prompter has to stay visible until that motion
    // ends, or it would vanish instead of leaving.
    EXPECT_FALSE(island.prompter()->isHidden());  // still leaving
    island.prompterMotion()->setCurrentTime(island.prompterMotion()->duration());
    EXPECT_TRUE(island.prompter()->isHidden());

    // The title bar's grip widens with an ease-out over 0.18 s.
    TitleBar bar(*actions_, true, false);
    bar.setHover(true);
    ASSERT_NE(bar.gripMotion(), nullptr);
    EXPECT_EQ(bar.gripMotion()->duration(), 180);
    bar.gripMotion()->setCurrentTime(90);
    // The grip grows from 36 to 44, so half-way in time it is about 41.5 wide.
    EXPECT_NEAR(bar.gripWidth(), 36 + 8 * 0.6846, 1e-3);
    bar.gripMotion()->setCurrentTime(180);
    EXPECT_DOUBLE_EQ(bar.gripWidth(), 44);
}

// The points fit a circle around (20, 20). Those that hit are at most 19 away, such as (33, 33) at
// about 18.4. Those that miss start at about 23.3, with (37, 4), though they lie inside the
// 40-point square.
TEST(IconButtonTest, RoundHitAndOneReplacePerChange) {
    testing::qtApp();
    for (QPointF p : {QPointF(20, 20), QPointF(20, 1), QPointF(39, 20), QPointF(33, 33)})
        EXPECT_TRUE(IconButton::hits(p)) << p.x() << "," << p.y();
    for (QPointF p : {QPointF(2, 2), QPointF(38, 38), QPointF(37, 4)}) EXPECT_FALSE(IconButton::hits(p));
    int clicks = 0;
    IconButton b("copy", [&] { ++clicks; });
    b.setSymbol("check");
    b.setSymbol("check");
    // Setting the symbol that is already shown does nothing, so the second call neither counts nor
    // starts the replace motion again.
    EXPECT_EQ(b.replacements(), 1);
    EXPECT_NE(b.replaceMotion(), nullptr);
}

}  // namespace
}  // namespace tavo::app
