/*
 * Drives Compositor::run with small take frames made in memory, so no movie is read or written.
 * One busy one-second edit serves the first three tests: its finished pictures are hashed to
 * compare thread counts, their buffers are counted, and errors are raised from the source, the
 * sink and the stop flag to see what reaches the caller. The last test checks the encoder settings
 * that Writer derives from the frame rate.
 */
#include "engine/render/compositor.h"

#include "engine/render/composed_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/render/render_failure.h"

namespace tavo::Renderer {
namespace {

Move move(Move::Kind kind, double start, double end, double from, double to) {
    Move m;
    m.kind = kind, m.start = start, m.end = end, m.from = from, m.to = to;
    return m;
}

Edit busyEdit() {
    Edit e;
    e.duration = 1;
    e.fps = 30;
    e.picture = {{{0.0, 1.0}, 0.0, 1}};
    // The moves overlap and together span the whole second, so the picture keeps changing from
    // frame to frame. The neighbour check below depends on that.
    e.moves = {move(Move::Kind::punch, 0, 0.4, 1, 1.3), move(Move::Kind::shake, 0.2, 0.6, 1, 0),
               move(Move::Kind::dim, 0.4, 0.8, 1, 1), move(Move::Kind::flash, 0.7, 1, 0, 1)};
    Caption c;
    c.text = "every frame counts";
    c.style = Caption::Style::line;
    c.start = 0.1, c.end = 0.9;
    e.captions = {c};
    return e;
}

// Take frames that differ from one another: a moving diagonal pattern.
media::Frame takeFrame(std::int64_t i) {
    media::Frame f;
    // A third of the canvas each way, which keeps the frames cheap to make. Rows carry no padding.
    f.width = 360, f.height = 640, f.stride = 360 * 4;
    f.pixels.resize(static_cast<std::size_t>(f.stride) * f.height);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            std::uint8_t* p = f.pixels.data() + y * f.stride + 4 * x;
            // The pattern moves 7 levels a frame and wraps at 256: the pixel at x 10, y 20 is 30
            // in frame 0 and 51 in frame 3.
            p[0] = static_cast<std::uint8_t>((x + y + 7 * i) & 0xff);
            p[1] = static_cast<std::uint8_t>((x * 3 + i) & 0xff);
            // Needs no wrapping, as the last row gives 639 / 3 = 213.
            p[2] = static_cast<std::uint8_t>(y / 3);
            p[3] = 255;
        }
    return f;
}

std::vector<std::size_t> hashes(const Look& look, int workers) {
    std::vector<std::size_t> out;
    Compositor::run(
        look, 30, [&](std::int64_t i) { return std::make_shared<const media::Frame>(takeFrame(i)); },
        [&](std::int64_t i, const Image& picture) {
            // The number of hashes so far is the index due next. The vector has no lock, so this
            // relies on the sink being called for one frame at a time.
            EXPECT_EQ(i, static_cast<std::int64_t>(out.size()));  // in order
            // Hashing the bytes avoids keeping 30 full pictures, and has to happen here because
            // the canvas is used again for a later frame.
            out.push_back(std::hash<std::string_view>{}(
                std::string_view(reinterpret_cast<const char*>(picture.data()),
                                 static_cast<std::size_t>(picture.stride()) * picture.height())));
        },
        {workers, nullptr});
    return out;
}

TEST(Compositor, FramesInOrderAndTheSameWhateverTheThreads) {
    const Edit e = busyEdit();
    const Look look(e, Timeline(e, 2, 1.0 / 30), {}, {});
    const std::vector<std::size_t> one = hashes(look, 1);
    ASSERT_EQ(one.size(), 30u);
    // Three workers may finish frames out of turn, yet the list must match the single worker's in
    // both content and order.
    EXPECT_EQ(hashes(look, 3), one);
    // Each frame is its own: no two neighbours alike.
    for (std::size_t i = 1; i < one.size(); ++i) EXPECT_NE(one[i], one[i - 1]) << i;
}

// The finished frames come from a ring of canvases one larger than the drawing threads, however
// long the reel: each canvas is a 1080 x 1920 picture of some 8 MB.
TEST(Compositor, CanvasesOneMoreThanTheDrawingThreads) {
    const Edit e = busyEdit();
    const Look look(e, Timeline(e, 2, 1.0 / 30), {}, {});
    for (int workers : {1, 2, 4}) {
        // Canvases are told apart by the address of their pixels. With 30 frames and at most 5
        // canvases expected, each has to come round several times.
        std::set<const std::uint8_t*> canvases;
        const auto f = std::make_shared<const media::Frame>(takeFrame(0));
        Compositor::run(
            look, 30, [&](std::int64_t) { return f; },
            [&](std::int64_t, const Image& picture) { canvases.insert(picture.data()); }, {workers, nullptr});
        EXPECT_EQ(canvases.size(), static_cast<std::size_t>(workers + 1)) << workers << " drawing threads";
    }
}

TEST(Compositor, FailuresStopEverythingAndArePassedOn) {
    const Edit e = busyEdit();
    const Look look(e, Timeline(e, 2, 1.0 / 30), {}, {});
    const auto f = std::make_shared<const media::Frame>(takeFrame(0));
    auto expectFailure = [&](const Compositor::Source& source, const Compositor::Sink& sink, const std::string& message,
                             const std::atomic<bool>* stop = nullptr) {
        try {
            // Two drawing threads, so an error has to cross from wherever it arises to this caller
            // with its message unchanged. Returning normally counts as a failure as well.
            Compositor::run(look, 30, source, sink, {2, stop});
            ADD_FAILURE() << "no failure for " << message;
        } catch (const std::exception& err) {
            EXPECT_EQ(std::string(err.what()), message);
        }
    };
    auto fine = [&](std::int64_t) { return f; };
    auto ignore = [](std::int64_t, const Image&) {};
    // A null frame without an exception is an error in its own right, not a picture to skip.
    expectFailure([&](std::int64_t i) { return i == 12 ? nullptr : f; }, ignore, "missing frame");
    expectFailure(
        [&](std::int64_t i) {
            if (i == 5) throw std::runtime_error("take unreadable");
            return f;
        },
        ignore, "take unreadable");
    expectFailure(
        fine,
        [](std::int64_t i, const Image&) {
            if (i == 3) throw std::runtime_error("disk full");
        },
        "disk full");
    // Raised from inside the sink at the fifth picture, while 25 are still to come, so the run is
    // stopped midway. It is atomic because other threads may read it meanwhile.
    std::atomic<bool> stop{false};
    expectFailure(
        fine,
        [&](std::int64_t i, const Image&) {
            if (i == 4) stop = true;
        },
        "stopped", &stop);
}

TEST(ComposedMovieSettings, FollowTheFrameRate) {
    struct Case {
        double fps;
        std::int64_t bitRate;
        int keyFrames;
    };
    for (const Case& c :
         {Case{30, 12'000'000, 60}, Case{60, 16'000'000, 120}, Case{40, 12'000'000, 80}, Case{29.97, 12'000'000, 60}}) {
        const media::WriterSettings s = Writer::composedSettings(c.fps);
        EXPECT_EQ(s.video.bitRate, c.bitRate) << c.fps;
        EXPECT_EQ(s.video.keyFrameInterval, c.keyFrames) << c.fps;
        EXPECT_EQ(s.video.width, 1080);
        EXPECT_EQ(s.video.height, 1920);
        ASSERT_EQ(s.audio.size(), 1u);
        EXPECT_EQ(s.audio[0].channels, 2);
    }
}

}  // namespace
}  // namespace tavo::Renderer
