// The display rules of the control deck, the review bar and the brief field, case by case.

#include <gtest/gtest.h>

#include <cmath>

#include "app/deck_and_review/brief_field.h"
#include "app/deck_and_review/deck_rules.h"
#include "app/deck_and_review/review_rules.h"
#include "app/theme/motion.h"
#include "app/theme/symbols.h"

namespace tavo::app {
namespace {

using Kind = ReelMaker::Stage::Kind;
using ReviewRules::Header;
using ReviewRules::Primary;

// The length ends in .9 on purpose: the header cases expect "1:01", so 61.9 s must be cut down to
// whole seconds, where rounding would give "1:02".
const Take take{"/videos/Tavo/take one.mp4", 61.9};

// Builds a job for the shared take with just its stage set. Headline, video, flags and the rest
// keep their defaults, so a case that depends on one of them sets it itself. The stage is taken by
// value and moved in.
ReelMaker::Job jobAt(ReelMaker::Stage stage) {
    ReelMaker::Job j;
    j.take = take;
    j.stage = std::move(stage);
    return j;
}

// Fill runs from 0 to 1, and rendering covers the span from 0.3 upwards: progress 0.5 gives 0.3 +
// 0.7 × 0.5 = 0.65. The bar is that share of the capsule's width but at least 40 points. So 0.65 ×
// 128 = 83.2 stands, while rendering at 0 gives 0.3 × 128 = 38.4 and is raised to 40.
TEST(ReviewRules, FillAndBarWidthInA128PointCapsule) {
    struct Case {
        ReelMaker::Stage stage;
        double fill, bar;
    };
    const Case cases[] = {
        {ReelMaker::Stage::of(Kind::waiting), 0, 40},  {ReelMaker::Stage::of(Kind::listening), 0.08, 40},
        {ReelMaker::Stage::of(Kind::story), 0.2, 40},  {ReelMaker::Stage::rendering(0.5), 0.65, 83.2},
        {ReelMaker::Stage::rendering(0), 0.3, 40},     {ReelMaker::Stage::rendering(1), 1.0, 128},
        {ReelMaker::Stage::of(Kind::ready), 1.0, 128}, {ReelMaker::Stage::failed("x"), 0, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "stage " << int(c.stage.kind) << " at " << c.stage.progress);
        EXPECT_NEAR(ReviewRules::fill(c.stage), c.fill, 1e-9);
        EXPECT_NEAR(ReviewRules::barWidth(c.stage, 128), c.bar, 1e-9);
    }
}

// One table ties together three rules that read the same optional job: the header's text, the
// control in the middle and the row of controls. A take without a job and a take whose job failed
// both fall back to the take's length and a "Done" pill. A job under way shows progress, and a
// ready one offers its caption.
TEST(ReviewRules, HeaderPrimaryAndControlsByCase) {
    struct Case {
        std::optional<ReelMaker::Job> job;
        Header::Style style;
        std::string first, second;
        double spacing;
        Primary primary;
        std::string lastSymbol;
    };
    // The failure's own text becomes the header's second line, so the reason given to the stage is
    // what the user reads.
    auto failed = jobAt(ReelMaker::Stage::failed("No voice in this take, so there's no story to cut."));
    auto waiting = jobAt(ReelMaker::Stage::of(Kind::waiting));
    auto rendering = jobAt(ReelMaker::Stage::rendering(0.3));
    // Headline lines are joined with one space, giving "One. Two.". The waiting, listening and
    // story jobs have no headline and show "Making your reel" instead.
    rendering.headline = {"One.", "Two."};
    auto listening = jobAt(ReelMaker::Stage::of(Kind::listening));
    auto story = jobAt(ReelMaker::Stage::of(Kind::story));
    auto ready = jobAt(ReelMaker::Stage::of(Kind::ready));
    ready.headline = {"Done", "here."};
    // The escaped bytes are UTF-8 for the middle dot and the multiplication sign. Spacing is 3 for
    // a take with no job and 4 in the other cases, the failed job included, even though both use
    // the takeLength style.
    const Case cases[] = {
        {std::nullopt, Header::Style::takeLength, "1:01  \xC2\xB7  1080 \xC3\x97 1920",
         "Drag the phone anywhere to share it", 3, Primary::done, "folder-outline"},
        {failed, Header::Style::takeLength, "1:01  \xC2\xB7  1080 \xC3\x97 1920",
         "No voice in this take, so there's no story to cut.", 4, Primary::done, "folder-outline"},
        {waiting, Header::Style::headline, "Making your reel", "Waiting for the last reel to finish", 4,
         Primary::progress, "check"},
        {listening, Header::Style::headline, "Making your reel", "Listening to your take", 4, Primary::progress,
         "check"},
        {story, Header::Style::headline, "Making your reel", "Finding the story", 4, Primary::progress, "check"},
        {rendering, Header::Style::headline, "One. Two.", "Scoring and rendering", 4, Primary::progress, "check"},
        {ready, Header::Style::ready, "Done here.", "", 4, Primary::copyCaption, "check"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.job ? "reel job at stage " + std::to_string(int(c.job->stage.kind)) : "no reel job");
        // The last argument says that the reel, not the take, is being shown. The toggle checks in
        // the next test show what it changes.
        const auto h = ReviewRules::header(take, c.job, true);
        EXPECT_EQ(h.style, c.style);
        EXPECT_EQ(h.first, c.first);
        EXPECT_EQ(h.second, c.second);
        EXPECT_EQ(h.spacing, c.spacing);
        EXPECT_EQ(ReviewRules::primary(c.job), c.primary);
        // The false means that nothing has been copied yet, so the third symbol is still "copy".
        const auto controls = ReviewRules::controls(c.job, false);
        // This has to be an ASSERT: the lines below index up to 3, and going on with a shorter
        // list would read past its end.
        ASSERT_EQ(controls.size(), 4u);
        EXPECT_EQ(controls[0].symbol, "restart");
        EXPECT_EQ(controls[1].symbol, "share");
        EXPECT_EQ(controls[2].symbol, "copy");
        EXPECT_EQ(controls[3].symbol, c.lastSymbol);
        // A "Done" pill never has a check mark beside it saying the same.
        if (c.primary == Primary::done) {
            EXPECT_NE(controls[3].action, ReviewRules::Control::Action::leave);
        }
    }
    // Return leaves review from the pill and from the done control alike.
    EXPECT_EQ(ReviewRules::primaryLook(Primary::done).shortcut, "Return");
    EXPECT_EQ(ReviewRules::primaryLook(Primary::done).width, 96);
    // While the reel is rendering the middle holds a progress capsule with no "Done" pill, so the
    // last control carries Return.
    EXPECT_EQ(ReviewRules::controls(rendering, false)[3].shortcut, "Return");
    // The caption pill takes Ctrl+Return, which keeps plain Return free for leaving review while a
    // reel is ready.
    EXPECT_EQ(ReviewRules::primaryLook(Primary::copyCaption).shortcut, "Ctrl+Return");
    // The pill is as wide as the 128-point capsule measured in the first test, so one can give way
    // to the other without a change of width.
    EXPECT_EQ(ReviewRules::primaryLook(Primary::copyCaption).width, 128);
    // A copied file turns the copy symbol into a check mark, and it stays one.
    EXPECT_EQ(ReviewRules::controls(std::nullopt, true)[2].symbol, "check");
}

// The summary is made of parts joined by a spaced middle dot: the length, then the brand if there
// is one, then the story credit if the brain is "claude". Other brains, here "on-device" and
// "story file", add nothing. Lengths are cut to whole seconds and the seconds padded to two
// digits: 62.9 reads 1:02 and 5 reads 0:05.
TEST(ReviewRules, ReadyReelSummaryToggleAndFlags) {
    struct Case {
        std::string brand, brain;
        double duration;
        std::string summary;
    };
    const Case cases[] = {
        {"", "on-device", 62.9, "1:02 reel"},
        {"Fuji Lab", "claude", 62.9, "1:02 reel  \xC2\xB7  Fuji Lab  \xC2\xB7  story by Claude"},
        {"", "claude", 5, "0:05 reel  \xC2\xB7  story by Claude"},
        {"Fuji Lab", "story file", 75, "1:15 reel  \xC2\xB7  Fuji Lab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "brand \"" << c.brand << "\", brain " << c.brain << ", " << c.duration << " s");
        auto j = jobAt(ReelMaker::Stage::of(Kind::ready));
        j.brand = c.brand;
        j.brain = c.brain;
        j.duration = c.duration;
        EXPECT_EQ(ReviewRules::summary(j), c.summary);
    }
    auto j = jobAt(ReelMaker::Stage::of(Kind::ready));
    // The bar has room for the first flag, so the help text carries the whole list, in order, with
    // a blank line between flags.
    j.flags = {"first", "second", "third"};
    auto h = ReviewRules::header(take, j, true);
    // The toggle names what a click would bring up, not what is on screen: with the reel showing
    // it offers the take, and the other way round.
    EXPECT_EQ(h.toggle, "Show take");
    EXPECT_EQ(h.flag, "first");
    EXPECT_EQ(h.flagHelp, "first\n\nsecond\n\nthird");
    h = ReviewRules::header(take, j, false);
    EXPECT_EQ(h.toggle, "Show reel");
    j.flags.clear();
    // Without flags the value is absent, not an empty string, so the test is for presence.
    EXPECT_FALSE(ReviewRules::header(take, j, true).flag);
}

// The blend gives an opacity and a scale for both the control that leaves and the one that
// arrives. With progress held to at most 1, the arriving opacity is the progress and the leaving
// one is 1 minus it. Just the caption pill scales, by 0.9 + 0.1 × its own opacity: at 0.5 it
// stands at 0.95 whether it is coming or going. If both ends are the same control, the leaving
// copy has opacity 0, so it isn't drawn twice.
TEST(ReviewRules, TheMiddleControlFadesAndTheCaptionPillScales) {
    using P = ReviewRules::Primary;
    const struct {
        P from, to;
        double progress;
        double fromOpacity, toOpacity, fromScale, toScale;
    } cases[] = {
        // The same control stays as it is, whatever the progress.
        {P::progress, P::progress, 0, 0, 1, 1, 1},
        {P::done, P::done, 0.3, 0, 1, 1, 1},
        // The reel is ready: the capsule fades out and the caption pill grows in from 0.9.
        {P::progress, P::copyCaption, 0, 1, 0, 1, 0.9},
        {P::progress, P::copyCaption, 0.5, 0.5, 0.5, 1, 0.95},
        {P::progress, P::copyCaption, 1, 0, 1, 1, 1},
        // A spring passing its end neither fades past full nor grows past full size.
        {P::progress, P::copyCaption, 1.01, 0, 1, 1, 1},
        {P::done, P::progress, 0.25, 0.75, 0.25, 1, 1},
        {P::copyCaption, P::done, 0.5, 0.5, 0.5, 0.95, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "primary " << int(c.from) << " to " << int(c.to) << " at " << c.progress);
        const auto b = ReviewRules::primaryBlend(c.from, c.to, c.progress);
        EXPECT_NEAR(b.fromOpacity, c.fromOpacity, 1e-12);
        EXPECT_NEAR(b.toOpacity, c.toOpacity, 1e-12);
        EXPECT_NEAR(b.fromScale, c.fromScale, 1e-12);
        EXPECT_NEAR(b.toScale, c.toScale, 1e-12);
    }
}

// The reel's file is used if it is being shown and the job has a video. If either is missing, or
// there is no job, the take's own file is the answer, so copy and share have a file to work on at
// each stage.
TEST(ReviewRules, TheFileActedOnFallsBackToTheTake) {
    auto ready = jobAt(ReelMaker::Stage::of(Kind::ready));
    ready.video = "/videos/Tavo/Reels/take one \xC2\xB7 Reel.mp4";
    // This job has no video yet: asking for the reel must still give the take.
    auto noVideo = jobAt(ReelMaker::Stage::of(Kind::rendering));
    EXPECT_EQ(ReviewRules::item(take, ready, true), *ready.video);
    EXPECT_EQ(ReviewRules::item(take, ready, false), take.url);
    EXPECT_EQ(ReviewRules::item(take, noVideo, true), take.url);
    EXPECT_EQ(ReviewRules::item(take, std::nullopt, true), take.url);
}

TEST(DeckRules, CameraMicrophoneAndFollowToggles) {
    // These preferences are shared by the loops below. A loop sets the fields its rule depends on
    // and leaves the others as the loop before left them.
    Prefs p;
    struct CameraCase {
        Layout layout;
        bool cameraOn;
        std::string symbol;
        bool on;
        std::string help;
        bool flips;
    };
    // In the split and me layouts the camera reads as on even with cameraOn false, and a click
    // doesn't flip it. The stored choice counts in the screen layout alone.
    const CameraCase cams[] = {
        {Layout::split, false, "video-camera", true, "The camera is part of this layout", false},
        {Layout::me, false, "video-camera", true, "The camera is part of this layout", false},
        {Layout::screen, true, "video-camera", true, "Camera bubble", true},
        {Layout::screen, false, "video-camera-off", false, "Camera bubble", true},
    };
    for (const auto& c : cams) {
        SCOPED_TRACE(::testing::Message() << "layout " << int(c.layout) << ", camera " << (c.cameraOn ? "on" : "off"));
        p.layout = c.layout;
        p.cameraOn = c.cameraOn;
        const auto t = DeckRules::camera(p);
        EXPECT_EQ(t.symbol, c.symbol);
        EXPECT_EQ(t.on, c.on);
        EXPECT_EQ(t.help, c.help);
        EXPECT_EQ(t.label, "Camera");
        EXPECT_EQ(t.click == DeckRules::Toggle::Click::flipCameraOn, c.flips);
    }

    using Click = DeckRules::Toggle::Click;
    struct MicCase {
        bool micOn, access;
        std::string name;
        double level;
        std::string symbol, help;
        bool on;
        double shownLevel;
        Click click;
        bool orange;
    };
    // Access matters only while the microphone is wanted: switched off, it looks the same with or
    // without access. The level is passed on just when the microphone is both on and allowed, and
    // is 0 otherwise, so the ring stays empty. A device without a name leaves the help text ending
    // after the colon.
    const MicCase mics[] = {
        {true, false, "USB", 0.5, "microphone-blocked", "Tavo can't hear you yet. Click to allow the microphone.", true,
         0, Click::resolveMicAccess, true},
        {true, true, "USB Mic", 0.5, "microphone", "Microphone on: USB Mic", true, 0.5, Click::flipMicOn, false},
        {true, true, "", 0.5, "microphone", "Microphone on: ", true, 0.5, Click::flipMicOn, false},
        {false, false, "USB", 0.5, "microphone-off", "Microphone off", false, 0, Click::flipMicOn, false},
        {false, true, "USB", 0.5, "microphone-off", "Microphone off", false, 0, Click::flipMicOn, false},
    };
    for (const auto& c : mics) {
        SCOPED_TRACE(::testing::Message() << "microphone " << (c.micOn ? "on" : "off") << ", access "
                                          << (c.access ? "given" : "not given") << ", named \"" << c.name << "\"");
        p.micOn = c.micOn;
        const auto t = DeckRules::microphone(p, c.access, c.name, c.level);
        EXPECT_EQ(t.symbol, c.symbol);
        EXPECT_EQ(t.help, c.help);
        EXPECT_EQ(t.on, c.on);
        EXPECT_EQ(t.level, c.shownLevel);
        EXPECT_EQ(t.click, c.click);
        EXPECT_EQ(DeckRules::missingAccess(t), c.orange);
        // The tint departs from white in exactly the cases that missingAccess reports, so the
        // colour and the predicate can't drift apart.
        EXPECT_EQ(t.tint != QColor(Qt::white), c.orange);
    }
    // Without a sound server a wanted microphone warns, whatever its access: the struck-out
    // symbol in the warning orange at full strength, a caption as bright as a live one (it was a
    // faint label on a faded control), nothing to press, and a hover text saying why. One switched
    // off stays the plain off toggle that turns it back on.
    for (const bool access : {true, false}) {
        SCOPED_TRACE(access ? "access given" : "access not given");
        p.micOn = true;
        // The last argument says whether a sound server is there. The calls above leave it out and
        // get the ordinary behaviour.
        const auto none = DeckRules::microphone(p, access, "USB Mic", 0.5, false);
        EXPECT_EQ(none.symbol, "microphone-off");
        EXPECT_EQ(none.label, "No sound");
        EXPECT_TRUE(none.on);  // the caption is not dimmed
        EXPECT_EQ(none.tint, QColor::fromRgbF(1.0f, 0.584f, 0.0f));
        // Being disabled doesn't fade this control, unlike Follow in the me layout, which drops to
        // 0.45.
        EXPECT_EQ(DeckRules::strength(none), 1.0);
        EXPECT_FALSE(none.enabled);
        EXPECT_EQ(none.level, 0);
        EXPECT_EQ(none.click, Click::nothing);
        // This stays false even in the pass without access: the missing server comes first, so the
        // click never turns into a request for access.
        EXPECT_FALSE(DeckRules::missingAccess(none));
        EXPECT_EQ(none.help,
                  "No sound server is running: takes have no sound. The microphone comes back when one starts.");
        p.micOn = false;
        const auto off = DeckRules::microphone(p, access, "USB Mic", 0.5, false);
        EXPECT_EQ(off.help, "Microphone off");
        EXPECT_EQ(off.click, Click::flipMicOn);
        EXPECT_TRUE(off.enabled);
        EXPECT_EQ(DeckRules::strength(off), 1.0);
    }
    // The ring hides levels up to and including 0.02, passes those above it through unchanged, and
    // stops at 1.
    for (auto [level, ring] : {std::pair{0.0, 0.0}, {0.02, 0.0}, {0.021, 0.021}, {0.7, 0.7}, {1.5, 1.0}})
        EXPECT_DOUBLE_EQ(DeckRules::ringFraction(level), ring) << level;

    for (auto layout : {Layout::screen, Layout::split, Layout::me})
        for (bool follow : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "layout " << int(layout) << ", follow " << (follow ? "on" : "off"));
            p.layout = layout;
            p.follow = follow;
            // Follow keeps its stored on or off state in the me layout. It is just disabled there,
            // so going back to another layout shows the earlier choice again.
            const auto t = DeckRules::follow(p);
            EXPECT_EQ(t.on, follow);
            EXPECT_EQ(t.enabled, layout != Layout::me);
            EXPECT_EQ(t.click == Click::flipFollow, layout != Layout::me);
            EXPECT_EQ(DeckRules::strength(t), layout != Layout::me ? 1.0 : 0.45);
            EXPECT_EQ(t.help, follow ? "Follow: the frame glides after your cursor while recording"
                                     : "Follow is off: the frame stays put");
            // On and off look different: a symbol of its own (one the catalogue draws) and a caption.
            p.follow = !follow;
            const auto other = DeckRules::follow(p);
            EXPECT_NE(t.symbol, other.symbol);
            EXPECT_NE(t.label, other.label);
            EXPECT_TRUE(Symbols::has(t.symbol)) << t.symbol;
        }
}

// The level ring is painted again only when what it draws changes, at most kMeterRate times a
// second; a change that comes sooner waits for its turn rather than being lost.
TEST(DeckRules, TheLevelRingRepaintsOnlyWhatShows) {
    struct Step {
        double level;
        int step;
    };
    // A step is the ring's fraction times 120, rounded to the nearest whole number: 0.504 gives
    // 60.48 and stays at 60, while 0.505 gives 60.6 and becomes 61. The 0.02 cut-off comes first,
    // so 0.02 gives 0 and not 2, and 1.7 is held at 120.
    const Step steps[] = {{0.0, 0},    {0.02, 0},   {0.021, 3},  {0.004, 0},   {0.5, 60},
                          {0.501, 60}, {0.504, 60}, {0.505, 61}, {0.999, 120}, {1.7, 120}};
    for (const Step& s : steps) EXPECT_EQ(DeckRules::ringStep(s.level), s.step) << s.level;
    EXPECT_GE(DeckRules::ringStep(0.0201), 1) << "a ring that shows is at least a step long";

    using Paint = Motion::MeterPaint;
    const double interval = 1 / Motion::kMeterRate;
    struct Case {
        int shown, step;
        double since;
        Paint paint;
    };
    // An empty Paint means no repaint and nothing to wait for. A change that comes too early gets
    // the rest of the interval as its wait: after a quarter of it, three quarters remain. A gap of
    // exactly one interval counts as long enough.
    const Case cases[] = {
        {40, 40, 10, {}},  // nothing new to draw: no repaint, however long since
        {40, 40, 0, {}},
        {40, 41, 10, {true, 0}},  // a new step after a while: at once
        {40, 41, interval, {true, 0}},
        {40, 0, 1, {true, 0}},           // the ring goes out
        {0, 12, 1, {true, 0}},           // and comes back
        {40, 90, 0, {false, interval}},  // just painted: waits the whole interval
        {40, 90, interval / 4, {false, interval * 3 / 4}},
        {40, 0, interval / 2, {false, interval / 2}},  // silence waits its turn too
    };
    for (const Case& c : cases) {
        const Paint got = Motion::meterPaint(c.step != c.shown, c.since);
        EXPECT_EQ(got.now, c.paint.now) << c.shown << " -> " << c.step << " after " << c.since;
        EXPECT_NEAR(got.wait, c.paint.wait, 1e-9) << c.shown << " -> " << c.step << " after " << c.since;
    }

    // A speaking microphone's level, new at every 60 Hz tick: the ring repaints at most at the
    // meter's rate, and never for a tick whose level draws as the ring on screen already does.
    int shown = 0, paints = 0;
    // Starting one second in the past lets the first tick paint at once.
    double last = -1;
    // 600 ticks at 60 Hz make ten seconds, the 10 in the limits below.
    for (int tick = 0; tick < 600; ++tick) {
        const double now = tick / 60.0;
        // Two sines of unrelated pace give an uneven, repeatable voice. The level stays between
        // -0.05 and 0.65, so it may dip below the ring's cut-off but never reaches full.
        const double level = 0.3 + 0.25 * std::sin(tick * 0.9) + 0.1 * std::sin(tick * 2.3);
        const Paint p = Motion::meterPaint(DeckRules::ringStep(level) != shown, now - last);
        // A tick that is turned away leaves shown and last alone, so the next tick is compared
        // with what is really on screen.
        if (!p.now) continue;
        EXPECT_NE(DeckRules::ringStep(level), shown);
        // The small allowance covers rounding in the subtraction of two times.
        EXPECT_GE(now - last, interval - 1e-9);
        shown = DeckRules::ringStep(level);
        last = now;
        ++paints;
    }
    // The extra 1 is for the paint at the very start, which has no interval before it.
    EXPECT_LE(paints, 10 * Motion::kMeterRate + 1);
    EXPECT_GE(paints, 10 * Motion::kMeterRate / 2) << "the ring still follows the voice";
}

TEST(DeckRules, HintRecordButtonAndBriefRowByPhase) {
    struct Case {
        Phase phase;
        Layout layout;
        std::string hint;
        double side, radius;
        std::string caption, help;
        DeckRules::RecordLook::Click click;
    };
    using C = DeckRules::RecordLook::Click;
    // The corner radius of 27 is more than half of either disc, 52 or 44 points, so both are full
    // circles. Recording uses 26 with a radius of 7, a rounded square. The click follows the phase
    // as well: framing starts the countdown, countdown cancels it, recording stops, and idle,
    // finishing and review do nothing.
    const Case cases[] = {
        {Phase::idle, Layout::screen, "", 52, 27, "Record", "Record  Ctrl+Shift+9", C::nothing},
        {Phase::framing, Layout::me, "Space or Ctrl+Shift+9 to record", 52, 27, "Record", "Record  Ctrl+Shift+9",
         C::beginCountdown},
        {Phase::framing, Layout::split, "Drag the frame's edge \xC2\xB7 Ctrl+Shift+9 to record", 52, 27, "Record",
         "Record  Ctrl+Shift+9", C::beginCountdown},
        {Phase::countdown, Layout::me, "Esc to cancel", 44, 27, "Cancel", "Record  Ctrl+Shift+9", C::cancelCountdown},
        {Phase::recording, Layout::screen, "Ctrl+Shift+9 to stop \xC2\xB7 P to pause", 26, 7, "Stop",
         "Stop  Ctrl+Shift+9", C::stopRecording},
        {Phase::finishing, Layout::screen, "", 52, 27, "Record", "Record  Ctrl+Shift+9", C::nothing},
        {Phase::review, Layout::screen, "", 52, 27, "Record", "Record  Ctrl+Shift+9", C::nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "phase " << int(c.phase) << ", layout " << int(c.layout));
        EXPECT_EQ(DeckRules::hint(c.phase, c.layout), c.hint);
        const auto r = DeckRules::record(c.phase);
        EXPECT_EQ(r.side, c.side);
        EXPECT_EQ(r.radius, c.radius);
        EXPECT_EQ(r.caption, c.caption);
        EXPECT_EQ(r.help, c.help);
        EXPECT_EQ(r.click, c.click);
    }
    Prefs p;
    struct Brief {
        Phase phase;
        std::optional<bool> reels;
        bool available, shown;
    };
    // The brief shows when three things hold: the phase is framing, reels are available, and the
    // preference isn't an explicit false. An unset preference counts as on.
    const Brief briefs[] = {
        {Phase::framing, std::nullopt, true, true}, {Phase::framing, true, true, true},
        {Phase::framing, false, true, false},       {Phase::framing, std::nullopt, false, false},
        {Phase::recording, true, true, false},      {Phase::countdown, true, true, false},
    };
    for (const auto& b : briefs) {
        SCOPED_TRACE(::testing::Message()
                     << "phase " << int(b.phase) << ", reels " << (b.reels ? (*b.reels ? "on" : "off") : "unset")
                     << ", " << (b.available ? "available" : "unavailable"));
        p.reels = b.reels;
        const bool shown = DeckRules::showsBrief(b.phase, p, b.available);
        EXPECT_EQ(shown, b.shown);
        // The deck's gaps tighten from 16 to 12 points while the brief row is there.
        EXPECT_EQ(DeckRules::spacing(shown), b.shown ? 12 : 16);
    }
}

// Just the empty text turns into an absent value. Spaces are kept exactly as typed, at the ends
// too, and count as a brief, so the clear button shows for them.
TEST(BriefRules, AnEmptyTextIsNoBrief) {
    EXPECT_EQ(BriefRules::stored(""), std::nullopt);
    EXPECT_EQ(BriefRules::stored("   "), "   ");
    EXPECT_EQ(BriefRules::stored(" how I hacked it "), " how I hacked it ");
    EXPECT_EQ(BriefRules::shown(std::nullopt), "");
    EXPECT_FALSE(BriefRules::showsClear(std::nullopt));
    // An empty string that is present is treated like an absent one: there is nothing to clear.
    EXPECT_FALSE(BriefRules::showsClear(std::string()));
    EXPECT_TRUE(BriefRules::showsClear(std::string("  ")));
}

}  // namespace
}  // namespace tavo::app

#include "app/deck_and_review/settings_menu.h"

namespace tavo::app {
namespace {

// Flattens a menu to its titles, with "-" for a divider, so one comparison checks both the order
// and the grouping.
std::vector<std::string> titles(const std::vector<SettingsMenu::Entry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.kind == SettingsMenu::Entry::Kind::divider ? "-" : e.title);
    return out;
}
// Returns a reference into the list it was given, so that list must outlive the use. Calling it on
// a temporary works only within a single expression, as the checks on "Face in Reels" and "Style"
// do.
const SettingsMenu::Entry& named(const std::vector<SettingsMenu::Entry>& list, const std::string& t) {
    for (const auto& e : list)
        if (e.title == t) return e;
    // A missing title throws, which ends the test with the title in the message and leaves no
    // invalid entry to read.
    throw std::runtime_error("no entry " + t);
}

TEST(SettingsMenu, OrderAndConditions) {
    SettingsMenu::Input in;
    in.cameras = {{"cam-a", "Built-in"}, {"cam-b", "USB"}};
    in.mics = {{"mic-a", "Headset"}};
    in.activeCamera = "cam-b";
    in.screens = {"Left"};
    // Bare: no update, no reels, one screen.
    EXPECT_EQ(titles(SettingsMenu::entries(in)),
              (std::vector<std::string>{
                  "Style", "Safe Zones", "-", "Camera", "Microphone", "For microphone settings, install pavucontrol",
                  "Frame Rate", "-", "Zoom In on Clicks", "Record System Audio", "Mirror Camera", "-",
                  "Teleprompter\xE2\x80\xA6", "Show Takes in Folder", "-", "Close Tavo", "Quit Tavo"}));
    in.updateVersion = "1.4";
    in.reelsAvailable = true;
    in.claudeInstalled = true;
    in.screens = {"Left", "Right"};
    // This is a snapshot: later changes to the input don't reach it, which is why the checks after
    // such a change build the menu again.
    auto all = SettingsMenu::entries(in);
    // A known update goes to the very top, ahead of "Style".
    EXPECT_EQ(all.front().title, "Update to Tavo 1.4\xE2\x80\xA6");
    EXPECT_EQ(named(all, "Move to Display").choices.size(), 2u);
    EXPECT_NE(named(all, "Write Stories with Claude").help.find("this computer writes it on its own"),
              std::string::npos);
    // Reels absent reads as on, and the face picker is live; switched off it greys the picker.
    EXPECT_TRUE(named(all, "Make a Reel After Each Take").checked);
    EXPECT_TRUE(named(all, "Face in Reels").enabled);
    in.prefs.reels = false;
    EXPECT_FALSE(named(SettingsMenu::entries(in), "Face in Reels").enabled);
    // The me layout greys out "Style". Reels are still switched off here, but that has no part in
    // this check.
    in.prefs.layout = Layout::me;
    EXPECT_FALSE(named(SettingsMenu::entries(in), "Style").enabled);
    EXPECT_EQ(named(all, "Frame Rate").choices[0].title, "60 fps");
    EXPECT_EQ(named(all, "Close Tavo").shortcut, "Ctrl+W");
    EXPECT_EQ(named(all, "Quit Tavo").shortcut, "Ctrl+Q");

    // The camera in use is checked while none is stored; choosing one stores its ID.
    const auto& cams = named(all, "Camera").choices;
    // No camera ID is stored, so the check mark follows activeCamera, "cam-b", the second in the
    // list.
    EXPECT_FALSE(cams[0].checked);
    EXPECT_TRUE(cams[1].checked);
    Prefs p;
    // Applying a choice writes to the preferences passed in, not to the menu or its input, so the
    // check marks change only when the entries are built again.
    cams[0].apply(p);
    EXPECT_EQ(p.cameraID, "cam-a");
    // "System Default" removes a stored microphone.
    p.micID = "mic-a";
    in.prefs = p;
    // The list needs a name of its own because mics refers into it for several lines. Taken from a
    // temporary, that reference would dangle.
    const auto withMic = SettingsMenu::entries(in);
    const auto& mics = named(withMic, "Microphone").choices;
    EXPECT_EQ(mics[0].title, "System Default");
    // "System Default" takes the first place, so the stored "mic-a" is found at index 1.
    EXPECT_TRUE(mics[1].checked);
    mics[0].apply(p);
    EXPECT_EQ(p.micID, std::nullopt);
    // The reel toggle writes a definite value from an absent one.
    Prefs fresh;
    // With reels unset the entry reads as on, so the first click has to store false. Flipping an
    // absent value to true would seem to do nothing.
    named(all, "Make a Reel After Each Take").apply(fresh);
    EXPECT_EQ(fresh.reels, false);
}

}  // namespace
}  // namespace tavo::app
