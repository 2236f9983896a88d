// The promo render's picture pass and the names and counts around it: frames reach the encoder
// in order with their own picture whatever the number of drawing threads, the finished pictures in
// flight stay few, failures anywhere end the pass, and a source that stops delivering ends it with
// an error instead of a hang.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include "engine/promo/promo_render.h"

namespace tavo::Promo {
namespace {

// Writes the frame number it was asked for, and the first byte of the creator's picture (255
// without one), into the first two bytes of a tiny canvas.
class StampLook final : public Look {
public:
    explicit StampLook(double fps) : fps_(fps) {}
    const Script& script() const override { return script_; }
    void frame(double t, const ImageView* video, Image& out) override {
        if (out.empty()) out = Image(4, 4, tavo::PixelFormat::bgra8);
        out.data()[0] = static_cast<std::uint8_t>(std::lround(t * fps_) % 256);
        out.data()[1] = video ? video->data[0] : 255;
        if (throwAt >= 0 && std::lround(t * fps_) == throwAt) throw std::runtime_error("look broke");
    }
    long throwAt = -1;

private:
    Script script_;
    double fps_;
};

std::shared_ptr<const Image> picture(std::int64_t i) {
    auto image = std::make_shared<Image>(2, 2, tavo::PixelFormat::bgra8);
    image->data()[0] = static_cast<std::uint8_t>(i % 200);
    return image;
}

TEST(PicturePass, FramesReachTheSinkInOrderWithTheirOwnPicture) {
    for (const int workers : {1, 3}) {
        std::vector<std::int64_t> asked, sunk;
        std::vector<double> progress;
        const std::function<void(double)> report = [&](double v) { progress.push_back(v); };
        PicturePass::Options options;
        options.workers = workers;
        options.progress = &report;
        PicturePass::run([] { return std::make_unique<StampLook>(30); }, 100, 30,
                         [&](std::int64_t i) {
                             asked.push_back(i);
                             // Every seventh frame has no picture of the creator.
                             return i % 7 == 3 ? nullptr : picture(i);
                         },
                         [&](std::int64_t i, const Image& frame) {
                             sunk.push_back(i);
                             EXPECT_EQ(frame.data()[0], i % 256) << "frame " << i;
                             EXPECT_EQ(frame.data()[1], i % 7 == 3 ? 255 : i % 200) << "frame " << i;
                         },
                         options);
        ASSERT_EQ(sunk.size(), 100u) << workers << " workers";
        for (std::int64_t i = 0; i < 100; ++i) {
            EXPECT_EQ(asked[static_cast<std::size_t>(i)], i);
            EXPECT_EQ(sunk[static_cast<std::size_t>(i)], i);
        }
        // Once per second of film: frames 0, 30, 60 and 90 of 100.
        EXPECT_THAT(progress, ::testing::ElementsAre(0.0, 0.3, 0.6, 0.9));
    }
}

// Behind a slow encoder, finished frames hold a canvas each and frames read ahead a take picture
// each: no more canvases are made than one more than the drawing threads, and the take is read
// no further ahead of the encoder than those canvases, and the frames asked to be read beyond.
TEST(PicturePass, CanvasesAndReadingAheadStayFew) {
    for (const auto& [workers, readAhead] : {std::pair{1, 0}, std::pair{3, 0}, std::pair{1, 1}}) {
        std::set<const std::uint8_t*> canvases;
        std::atomic<std::int64_t> sunk{0}, ahead{0};
        PicturePass::Options options;
        options.workers = workers;
        options.readAhead = readAhead;
        PicturePass::run([] { return std::make_unique<StampLook>(30); }, 40, 30,
                         [&](std::int64_t i) {
                             ahead = std::max(ahead.load(), i - sunk.load());
                             return picture(i);
                         },
                         [&](std::int64_t, const Image& frame) {
                             canvases.insert(frame.data());
                             std::this_thread::sleep_for(std::chrono::milliseconds(2));
                             ++sunk;
                         },
                         options);
        EXPECT_LE(canvases.size(), static_cast<std::size_t>(workers + 1)) << workers << " workers";
        EXPECT_LE(ahead.load(), workers + readAhead) << workers << " workers, " << readAhead << " ahead";
    }
}

TEST(PicturePass, AFailureAnywhereEndsThePass) {
    const auto source = [](std::int64_t i) -> std::shared_ptr<const Image> {
        if (i == 40) throw std::runtime_error("take broke");
        return picture(i);
    };
    const auto looks = [] { return std::make_unique<StampLook>(30); };
    const auto ignore = [](std::int64_t, const Image&) {};
    EXPECT_THROW(
        {
            try {
                PicturePass::run(looks, 100, 30, source, ignore);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "take broke");
                throw;
            }
        },
        std::runtime_error);

    const auto breaking = [] {
        auto look = std::make_unique<StampLook>(30);
        look->throwAt = 12;
        return look;
    };
    std::int64_t sunk = 0;
    EXPECT_THROW(PicturePass::run(breaking, 100, 30, picture, [&](std::int64_t, const Image&) { ++sunk; }),
                 std::runtime_error);
    EXPECT_LE(sunk, 12);

    EXPECT_THROW(PicturePass::run(looks, 100, 30, picture,
                                  [](std::int64_t i, const Image&) {
                                      if (i == 5) throw std::runtime_error("encoder broke");
                                  }),
                 std::runtime_error);
}

TEST(PicturePass, ASourceThatStopsDeliveringEndsThePassInTime) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    const PicturePass::Source stuck = [release](std::int64_t i) -> std::shared_ptr<const Image> {
        // A decoder that hangs on frame 5 (released after the test, so the thread can end).
        if (i == 5)
            for (int n = 0; n < 300 && !*release; ++n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return picture(i);
    };
    PicturePass::Options options;
    options.stallSeconds = 0.3;
    std::int64_t sunk = 0;
    const auto start = std::chrono::steady_clock::now();
    try {
        PicturePass::run([] { return std::make_unique<StampLook>(30); }, 100, 30, stuck,
                         [&](std::int64_t, const Image&) { ++sunk; }, options);
        ADD_FAILURE() << "a stalled source must fail the pass";
    } catch (const Failure& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("stalled"));
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
    EXPECT_EQ(sunk, 5);
    *release = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST(TimedFrames, PicturesErrorsAndAStalledRead) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    TimedFrames frames(
        [release](double t) -> std::shared_ptr<const Image> {
            if (t < 0) throw std::runtime_error("unreadable");
            if (t > 5)
                for (int n = 0; n < 300 && !*release; ++n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return picture(static_cast<std::int64_t>(t));
        },
        0.3);
    EXPECT_EQ(frames.at(3)->data()[0], 3);
    EXPECT_THROW(frames.at(-1), std::runtime_error);
    EXPECT_EQ(frames.at(4)->data()[0], 4);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(frames.at(6), Failure);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
    // Once stalled, it stays failed rather than waiting again.
    EXPECT_THROW(frames.at(1), Failure);
    *release = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST(PromoRenderNames, FrameCountCoverAndLook) {
    // round((talkEnd + 4.4) × fps), also at a rate without a whole value.
    EXPECT_EQ(filmFrames({2.1, 25.6}, 30), 900);
    EXPECT_EQ(filmFrames({2.1, 25.6}, 29.97), 899);
    EXPECT_EQ(filmFrames({1.0, 7.0}, 24), 274);  // 273.6
    // Broadcast rates are timed by their exact ratio, other rates as they are.
    EXPECT_DOUBLE_EQ(exactRate(29.97), 30000.0 / 1001);
    EXPECT_DOUBLE_EQ(exactRate(23.976), 24000.0 / 1001);
    EXPECT_DOUBLE_EQ(exactRate(59.94), 60000.0 / 1001);
    EXPECT_DOUBLE_EQ(exactRate(30), 30);
    EXPECT_DOUBLE_EQ(exactRate(25), 25);
    EXPECT_DOUBLE_EQ(exactRate(29.9), 29.9);

    EXPECT_EQ(coverPath("out/demo \u00b7 promo.mp4"), std::filesystem::path("out/demo \u00b7 promo.cover.jpg"));
    EXPECT_EQ(coverPath("out/film"), std::filesystem::path("out/film.cover.jpg"));
    EXPECT_DOUBLE_EQ(coverTime(1.6), 0.8);
    EXPECT_DOUBLE_EQ(coverTime(20), 1.2);

    Brand brand;
    for (const auto& [look, name] : std::vector<std::pair<std::optional<std::string>, std::string>>{
             {"studio", "studio"}, {"Studio", "film"}, {"aqua", "film"}, {"", "film"}, {std::nullopt, "film"}}) {
        brand.look = look;
        EXPECT_EQ(lookName(brand), name) << look.value_or("(none)");
        EXPECT_TRUE(hasLook(chosenLook(brand)));
    }
    // Both looks can be drawn: a brand asking for the studio look gets it.
    brand.look = "studio";
    EXPECT_EQ(chosenLook(brand), "studio");
    EXPECT_EQ(makeLook("studio", Script{}, PromoCopy{}, brand, FilmChrome::ClockReading{})->script().talk, 0);
    EXPECT_THROW(
        {
            try {
                makeLook("noir", Script{}, PromoCopy{}, Brand{}, FilmChrome::ClockReading{});
            } catch (const Failure& e) {
                EXPECT_STREQ(e.what(), "no look named noir");
                throw;
            }
        },
        Failure);
}

}  // namespace
}  // namespace tavo::Promo
