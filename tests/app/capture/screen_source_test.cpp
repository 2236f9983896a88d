// The screen source's bookkeeping of capture areas, on a fake display of 1440 x 900 points at
// two pixels per point: every picture is paired with the area of its own size, requests never
// repeat the size in force, and a capture that dies is cleared, reported and restarted.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "app/capture/screen_source.h"
#include "fake_capture.h"
#include "platform/clock/monotonic_clock.h"

namespace tavo::app {
namespace {

using testing::FakeScreen;
using testing::FakeScreenStream;

struct Started {
    FakeScreen fake;
    std::unique_ptr<ScreenSource> source;
    std::vector<std::string> problems;
    std::mutex mutex;

    explicit Started(double retry = 1.0) {
        source = std::make_unique<ScreenSource>(fake.backend(retry));
        source->onProblem = [this](const std::string& p) {
            std::lock_guard lock(mutex);
            problems.push_back(p);
        };
        source->start(7, false);
    }
    // Asks for an area and lets the capture confirm it; returns the pixel size asked for.
    std::pair<int, int> confirm(const Rect& area, bool native) {
        const std::size_t before = fake.stream().configCount();
        source->request(area, native);
        EXPECT_EQ(fake.stream().configCount(), before + 1) << "the request reached the capture";
        const auto c = fake.stream().last();
        fake.stream().complete();
        return {c.width, c.height};
    }
};

TEST(ScreenSource, StartsOnTheWholeDisplayAtOnePixelPerPoint) {
    Started s;
    const auto req = s.source->requested.get();
    ASSERT_TRUE(req);
    EXPECT_EQ(req->rect, (Rect{0, 0, 1440, 900}));
    EXPECT_FALSE(req->native);
    EXPECT_EQ(s.source->nativeScale(), 2.0);
    s.fake.stream().send(1440, 900);
    const auto frame = s.source->latest.get();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->rect, (Rect{0, 0, 1440, 900}));
}

TEST(ScreenSource, AWindowAlreadyShowingWhenListedVoidsEarlierPictures) {
    Started s;
    FakeScreenStream& stream = s.fake.stream();
    stream.send(1440, 900, 1, clock::monotonicNow());
    ASSERT_TRUE(s.source->latest.get());
    // A window listed before it maps cannot be in earlier pictures: they stay.
    s.source->setOwnWindows({5});
    EXPECT_EQ(stream.own, (std::vector<std::uint64_t>{5}));
    EXPECT_TRUE(s.source->latest.get());
    const double before = clock::monotonicNow();
    s.source->setOwnWindows({5, 6}, true);
    EXPECT_EQ(stream.own, (std::vector<std::uint64_t>{5, 6}));
    EXPECT_FALSE(s.source->latest.get()) << "the newest picture may show window 6 unchecked";
    // A still screen is grabbed only once a second: the next picture is asked for at once, and
    // again for each that comes from before, so a take starting now need not wait for one.
    EXPECT_EQ(stream.grabsAsked.load(), 1);
    stream.send(1440, 900, 2, before);
    EXPECT_FALSE(s.source->latest.get()) << "grabbed before the call, delivered after";
    EXPECT_EQ(stream.grabsAsked.load(), 2);
    stream.send(1440, 900, 3, clock::monotonicNow());
    const auto kept = s.source->latest.get();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->buffer->data()[0], 3);
    // A capture started later is told the windows from its start.
    s.source->start(7, false);
    EXPECT_EQ(s.fake.stream().own, (std::vector<std::uint64_t>{5, 6}));
}

// A still screen is grabbed again once a second: the same pixels a while later are the held
// picture, its buffer and number kept and its time moved on, so the render loop makes nothing
// of it again. Pictures that come quickly, or differ, or show another area, are new.
TEST(ScreenSource, AStillScreenGrabbedAgainKeepsItsPictureAndNumber) {
    struct Step {
        const char* what;
        int width;
        std::uint8_t shade;
        double after;  // seconds after the picture before
        bool kept;     // the held picture and its number stay
    };
    const double later = ScreenSource::compareAfter;
    const Step steps[] = {
        {"the same pixels a while later", 1440, 10, later, true},
        {"and again", 1440, 10, 2 * later, true},
        {"the same pixels soon after", 1440, 10, later / 4, false},
        {"other pixels a while later", 1440, 11, later, false},
        {"the same pixels of another area", 720, 11, later, false},
        {"that area's pixels again", 720, 11, later, true},
    };
    Started s;
    FakeScreenStream& stream = s.fake.stream();
    s.confirm({0, 0, 720, 900}, false);  // pictures 720 pixels wide show the left half
    double t = 100;
    stream.send(1440, 900, 10, t);
    for (const Step& step : steps) {
        const std::optional<ScreenFrame> before = s.source->latest.get();
        ASSERT_TRUE(before);
        t += step.after;
        stream.send(step.width, 900, step.shade, t);
        const std::optional<ScreenFrame> now = s.source->latest.get();
        ASSERT_TRUE(now) << step.what;
        EXPECT_EQ(now->time, t) << step.what;
        EXPECT_EQ(now->rect, (step.width == 1440 ? Rect{0, 0, 1440, 900} : Rect{0, 0, 720, 900})) << step.what;
        if (step.kept) {
            EXPECT_EQ(now->sequence, before->sequence) << step.what;
            EXPECT_EQ(now->buffer, before->buffer) << step.what;
        } else {
            EXPECT_EQ(now->sequence, before->sequence + 1) << step.what;
            EXPECT_NE(now->buffer, before->buffer) << step.what;
        }
    }
}

TEST(ScreenSource, RequestSizesAndPlaces) {
    struct Case {
        const char* what;
        std::vector<std::pair<Rect, bool>> before;  // confirmed first
        Rect area;
        bool native;
        int width, height;
        Rect placed;
    };
    const Case cases[] = {
        {"native on a 2x display", {}, {0, 0, 400, 300}, true, 800, 600, {0, 0, 400, 300}},
        {"same size as the one in force grows by 2 pixels",
         {{{0, 0, 400, 300}, true}},
         {500, 100, 400, 300},
         true,
         802,
         600,
         {500, 100, 401, 300}},
        {"the whole display again shrinks by 2 pixels", {}, {0, 0, 1440, 900}, false, 1438, 900, {0, 0, 1438, 900}},
        {"an area pushed past the right edge moves left",
         {{{0, 0, 240, 100}, false}},
         {1200, 0, 240, 100},
         false,
         242,
         100,
         {1198, 0, 242, 100}},
        {"an area beyond the display is cut to it", {}, {1340, 850, 300, 300}, false, 100, 50, {1340, 850, 100, 50}},
        {"half points round away from zero", {}, {0, 0, 100.25, 50.25}, true, 201, 101, {0, 0, 100.5, 50.5}},
    };
    for (const Case& c : cases) {
        Started s;
        for (const auto& [area, native] : c.before) s.confirm(area, native);
        const auto [w, h] = s.confirm(c.area, c.native);
        EXPECT_EQ(w, c.width) << c.what;
        EXPECT_EQ(h, c.height) << c.what;
        const auto req = s.source->requested.get();
        ASSERT_TRUE(req) << c.what;
        EXPECT_EQ(req->rect, c.placed) << c.what;
        EXPECT_EQ(req->native, c.native) << c.what;
        // A picture of that size shows that area.
        s.fake.stream().send(w, h);
        EXPECT_EQ(s.source->latest.get()->rect, c.placed) << c.what;
    }
}

TEST(ScreenSource, OneChangeAtATimeAndFailuresKeepTheAreaInForce) {
    Started s;
    s.source->request({0, 0, 400, 300}, true);
    s.source->request({10, 10, 500, 300}, true);  // dropped: the first is in flight
    EXPECT_EQ(s.fake.stream().configCount(), 1u);
    s.fake.stream().complete("the server refused");
    // The failed area is not in force; the next request is taken again.
    EXPECT_EQ(s.source->requested.get()->rect, (Rect{0, 0, 1440, 900}));
    s.source->request({10, 10, 500, 300}, true);
    EXPECT_EQ(s.fake.stream().configCount(), 2u);
}

TEST(ScreenSource, PicturesKeepTheAreaOfTheirOwnSize) {
    Started s;
    s.confirm({0, 0, 400, 300}, true);
    s.confirm({100, 100, 300, 200}, true);
    // A picture of the previous configuration still in flight keeps its own area.
    s.fake.stream().send(800, 600);
    EXPECT_EQ(s.source->latest.get()->rect, (Rect{0, 0, 400, 300}));
    s.fake.stream().send(600, 400);
    EXPECT_EQ(s.source->latest.get()->rect, (Rect{100, 100, 300, 200}));
    // A size that names no area is dropped, and the last good picture stays.
    const auto seq = s.source->latest.get()->sequence;
    s.fake.stream().send(123, 45);
    EXPECT_EQ(s.source->latest.get()->sequence, seq);
    EXPECT_EQ(s.source->latest.get()->rect, (Rect{100, 100, 300, 200}));
}

TEST(ScreenSource, AThirteenthAreaKeepsOnlyTheNewestAndTheOneInForce) {
    Started s;
    // Twelve confirmed areas of twelve sizes (plus the whole display) fill the table.
    for (int i = 1; i <= 11; ++i) s.confirm({0, 0, 100.0 + i, 100}, false);
    // The thirteenth is asked for but not yet confirmed: only it and the area in force remain.
    s.source->request({0, 0, 300, 100}, false);
    s.fake.stream().send(300, 100);
    EXPECT_EQ(s.source->latest.get()->rect, (Rect{0, 0, 300, 100}));
    s.fake.stream().send(111, 100);  // in force
    EXPECT_EQ(s.source->latest.get()->rect, (Rect{0, 0, 111, 100}));
    s.fake.stream().send(105, 100);  // pruned
    EXPECT_EQ(s.source->latest.get()->rect, (Rect{0, 0, 111, 100}));
    s.fake.stream().send(1440, 900);  // the first area, pruned too
    EXPECT_EQ(s.source->latest.get()->rect, (Rect{0, 0, 111, 100}));
}

TEST(ScreenSource, ADeadCaptureIsClearedReportedAndRestartedEachInterval) {
    Started s(0.05);
    s.fake.stream().send(1440, 900);
    ASSERT_TRUE(s.source->latest.get());
    s.source->alignGrabs(12.5);
    EXPECT_EQ(s.fake.stream().aligned, std::vector<double>{12.5});
    s.fake.failStart = true;  // the X server is away for a while
    s.fake.stream().handlers.onStopped("the X server went away");
    // Never a frozen screen: the picture goes at once.
    EXPECT_FALSE(s.source->latest.get());
    EXPECT_FALSE(s.source->running());
    {
        std::lock_guard lock(s.mutex);
        ASSERT_EQ(s.problems.size(), 1u);
        EXPECT_EQ(s.problems[0], "Screen capture stopped");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int tries = s.fake.starts.load() - 1;
    EXPECT_GE(tries, 3) << "tried again about every 50 ms";
    EXPECT_LE(tries, 8);
    s.fake.failStart = false;
    for (int i = 0; i < 100 && !s.source->running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(s.source->running());
    s.fake.stream().send(1440, 900);
    EXPECT_TRUE(s.source->latest.get());
    EXPECT_EQ(s.fake.stream().aligned, std::vector<double>{12.5}) << "the new capture grabs at the times asked for";
    // A stop is final: nothing is restarted afterwards.
    s.source->stop();
    const int after = s.fake.starts.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(s.fake.starts.load(), after);
}

TEST(ScreenSource, StartFailuresAreThrown) {
    FakeScreen fake;
    fake.failStart = true;
    ScreenSource source(fake.backend());
    EXPECT_THROW(source.start(7, false), ScreenSourceError);
    EXPECT_FALSE(source.running());
    ScreenSource::Backend none = fake.backend();
    none.displays = [] { return std::vector<screen_capture::Display>{}; };
    ScreenSource empty(none);
    try {
        empty.start(1, false);
        FAIL() << "started without a display";
    } catch (const ScreenSourceError& e) {
        EXPECT_STREQ(e.what(), "No display to capture");
    }
}

// Tried again at every interval, a system sound that cannot be had is told once, not at every
// try; without a sound server at all it is not told here (the take's start says it in the
// user's words) but flagged.
TEST(ScreenSource, SystemSoundThatCannotStartIsReportedOnceNotThrown) {
    for (const bool noServer : {false, true}) {
        SCOPED_TRACE(noServer);
        FakeScreen fake;
        ScreenSource::Backend backend = fake.backend(0.02);
        backend.openAudio = [noServer](const audio_capture::StreamOptions&,
                                       audio_capture::StreamHandlers) -> std::unique_ptr<audio_capture::AudioStream> {
            throw audio_capture::AudioCaptureError(noServer ? "can't record @DEFAULT_MONITOR@: Connection refused"
                                                            : "can't record @DEFAULT_MONITOR@: No such entity",
                                                   noServer);
        };
        ScreenSource source(backend);
        std::mutex mutex;
        std::vector<std::string> problems;
        source.onProblem = [&](const std::string& p) {
            std::lock_guard lock(mutex);
            problems.push_back(p);
        };
        EXPECT_NO_THROW(source.start(7, true));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // about fifteen tries
        std::lock_guard lock(mutex);
        EXPECT_EQ(problems, noServer ? std::vector<std::string>{}
                                     : std::vector<std::string>{"can't record @DEFAULT_MONITOR@: No such entity"});
        EXPECT_EQ(source.noSoundServer.get(), noServer);
        EXPECT_TRUE(source.running());
    }
}

}  // namespace
}  // namespace tavo::app
