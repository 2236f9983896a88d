/*
 * Checks the pass that finishes the faces in a sequence of frames: its presets, which samples have
 * a face, when the person mask is asked for, and which pixels may change. A pass is built by
 * fromSamples from faces, shot numbers and a sample rate, and apply then takes a picture and a
 * time. Test segmenters count their calls or vary their answers, which makes the order of
 * segmentation visible. prepare depends on that order and runs frame by frame; finished can then
 * run in any order and on several threads, with the same result as apply.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/promo/face/face_pass.h"
#include "face_fixture.h"

namespace tavo::Promo {
namespace {

using Test::drawnFace;

// Counts its calls and answers with a mask whose right half is the person.
struct CountingSegmenter : PersonSegmenter {
    // A test can read this after the pass has used the segmenter, because it keeps its own shared
    // pointer to it.
    int calls = 0;
    std::optional<Image> segment(const ImageView&, const SegmentationRequest&) override {
        ++calls;
        Image m(16, 16, PixelFormat::gray8);
        for (int y = 0; y < 16; ++y)
            for (int x = 8; x < 16; ++x) m.row(y)[x] = 255;
        return m;
    }
};

// Blue repeats every 50 columns and red every 30 rows, so shifted pixels show. The largest values
// are 139 and 169, which leaves 250 and 255 free for marks that stand out.
Image grey(int w, int h) {
    Image img(w, h, PixelFormat::bgra8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.row(y) + 4 * x;
            p[0] = static_cast<std::uint8_t>(90 + x % 50), p[1] = 120, p[2] = static_cast<std::uint8_t>(140 + y % 30),
            p[3] = 255;
        }
    return img;
}

// Compares whole rows, any padding included, so both pictures must have the same height and
// stride.
bool same(const Image& a, const Image& b) { return std::equal(a.data(), a.data() + a.stride() * a.height(), b.data()); }

TEST(FaceOptions, Presets) {
    const auto natural = FaceOptions::look("Natural");
    ASSERT_TRUE(natural);
    EXPECT_EQ(natural->strength, 0.75);
    EXPECT_EQ(natural->shape, 0);
    // The extra brackets are needed because the macro would take the commas in the braces as
    // separating its arguments.
    EXPECT_EQ(natural->camera, (UnitRect{0, 0, 1, 1}));
    const auto sculpted = FaceOptions::look("sculpted", UnitRect{0, 0.5, 1, 0.5});
    ASSERT_TRUE(sculpted);
    EXPECT_EQ(sculpted->strength, 1.0);
    EXPECT_EQ(sculpted->shape, 0.012);
    EXPECT_EQ(sculpted->camera.y, 0.5);
    EXPECT_FALSE(FaceOptions::look("studio"));
}

TEST(FacePass, AFrameWithoutAFacePassesThroughUnchanged) {
    auto seg = std::make_shared<CountingSegmenter>();
    const FaceShape f = drawnFace(100, 140, 90);
    // Shot 0 has a face in one sample, shot 1 none.
    FacePass pass = FacePass::fromSamples({std::nullopt, f, std::nullopt, std::nullopt, std::nullopt}, {},
                                          {0, 0, 0, 1, 1}, 30, *FaceOptions::look("natural"), seg);
    EXPECT_TRUE(pass.faces()[0] && pass.faces()[2]);   // gaps filled inside the shot
    EXPECT_FALSE(pass.faces()[3] || pass.faces()[4]);  // never from the shot before
    const Image pic = grey(200, 260);
    // The time picks the sample: 3 / 30.0 at 30 samples a second is sample 3, in the shot without
    // a face. Such a frame does not reach the segmenter either.
    EXPECT_TRUE(same(pass.apply(pic.view(), 3 / 30.0), pic));
    EXPECT_EQ(seg->calls, 0);
    EXPECT_FALSE(same(pass.apply(pic.view(), 1 / 30.0), pic));

    FacePass empty =
        FacePass::fromSamples({std::nullopt, std::nullopt}, {}, {0, 0}, 30, *FaceOptions::look("natural"), seg);
    EXPECT_TRUE(same(empty.apply(pic.view(), 0), pic));
    for (double p : empty.presence()) EXPECT_EQ(p, 0);
}

TEST(FacePass, SegmentsEveryOtherFrameAndStartsAfreshAcrossShots) {
    auto seg = std::make_shared<CountingSegmenter>();
    const FaceShape f = drawnFace(100, 140, 90);
    std::vector<std::optional<FaceShape>> faces(20, f);
    std::vector<int> shots(20, 0);
    for (int i = 15; i < 20; ++i) shots[i] = 1;
    FacePass pass = FacePass::fromSamples(faces, {}, shots, 30, *FaceOptions::look("natural"), seg);
    const Image pic = grey(200, 260);
    // Each pair is a sample and the running total of calls, so the order matters. Samples 1, 3 and
    // 11 reuse the mask of the sample just before; the jump to 10, the new shot at 15 and the step
    // back to 9 each need a fresh one.
    const std::pair<int, int> asks[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {10, 3}, {11, 3}, {15, 4}, {9, 5}};
    for (const auto& [sample, calls] : asks) {
        pass.apply(pic.view(), sample / 30.0);
        EXPECT_EQ(seg->calls, calls) << "sample " << sample;
    }
}

// Answers with a person whose edge moves one column further on each call.
struct MovingSegmenter : PersonSegmenter {
    int calls = 0;
    std::optional<Image> segment(const ImageView&, const SegmentationRequest&) override {
        Image m(16, 16, PixelFormat::gray8);
        for (int y = 0; y < 16; ++y)
            for (int x = 2 + calls % 12; x < 16; ++x) m.row(y)[x] = 255;
        // Counted after the mask is drawn, so the first answer starts at column 2 and the next at
        // 3. An extra call, or calls in another order, would give a frame a different mask.
        ++calls;
        return m;
    }
};

TEST(FacePass, PicturesPreparedInOrderThenFinishedSideBySideComeOutAsInTurn) {
    std::vector<std::optional<FaceShape>> faces;
    for (int i = 0; i < 12; ++i) faces.push_back(drawnFace(100 + 2 * i, 140 - i, 90));
    const std::vector<int> shots = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1};
    const auto options = *FaceOptions::look("natural", UnitRect{0.1, 0.1, 0.8, 0.8});
    // Each pass gets a segmenter of its own; a shared one would mix their call counts and give
    // them different masks.
    FacePass inTurn = FacePass::fromSamples(faces, {}, shots, 30, options, std::make_shared<MovingSegmenter>());
    FacePass sideBySide = FacePass::fromSamples(faces, {}, shots, 30, options, std::make_shared<MovingSegmenter>());
    std::vector<Image> pictures;
    for (int i = 0; i < 12; ++i) {
        Image p = grey(200, 260);
        // Draws a slanting line that moves 7 columns with each frame, so finishing with the wrong
        // picture would be noticed.
        for (int y = 0; y < 260; ++y) p.row(y)[4 * ((y + 7 * i) % 200)] = 250;  // each frame its own
        pictures.push_back(std::move(p));
    }
    // Every frame of both shots, then a frame asked for out of order, as the cover is.
    const int order[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 3};
    std::vector<Image> expected;
    // Kept by position in `order` and not by frame number, because frame 3 is prepared twice, at
    // positions 3 and 12, the second time after frame 11.
    std::vector<FacePass::Prepared> prepared;
    for (int i : order) {
        expected.push_back(inTurn.apply(pictures[i].view(), i / 30.0));
        prepared.push_back(sideBySide.prepare(pictures[i].view(), i / 30.0));
    }
    // All made ready before any is finished, then finished last first, four at a time.
    std::vector<Image> got(std::size(order));
    // Thirteen entries finish as 12 to 9, 8 to 5, 4 to 1 and then 0. k is captured by value
    // because the loop changes it while threads run, and each thread writes only its own element
    // of got, which already has its full size.
    for (int from = static_cast<int>(std::size(order)) - 1; from >= 0; from -= 4) {
        std::vector<std::thread> threads;
        for (int k = from; k > from - 4 && k >= 0; --k)
            threads.emplace_back([&, k] { got[k] = sideBySide.finished(pictures[order[k]].view(), prepared[k]); });
        for (std::thread& t : threads) t.join();
    }
    for (std::size_t k = 0; k < std::size(order); ++k) EXPECT_TRUE(same(got[k], expected[k])) << "frame " << order[k];
}

TEST(FacePass, PresenceAndGaussian) {
    const auto g = FacePass::gaussian({0, 0, 1, 0, 0}, 1);
    // With sigma 1 the weights are exp(-0.5) at distance 1 and exp(-2) at distance 2. Divided by
    // their sum over the five entries, the middle keeps about 0.403.
    EXPECT_NEAR(g[2], 1 / (1 + 2 * std::exp(-0.5) + 2 * std::exp(-2.0)), 1e-12);
    EXPECT_TRUE(FacePass::gaussian({}, 3).empty());
    std::vector<std::optional<FaceShape>> faces(40, drawnFace(100, 140, 90));
    FacePass frontal =
        FacePass::fromSamples(faces, {}, std::vector<int>(40, 0), 30, *FaceOptions::look("natural"), nullptr);
    for (double p : frontal.presence()) EXPECT_NEAR(p, 1, 1e-9);
}

TEST(FacePass, OnlyTheCameraRegionChangesEvenInReusedMemory) {
    // The camera fills the middle of the picture; the face sits inside it.
    const UnitRect camera{0.2, 0.25, 0.6, 0.6};
    // Landmarks count y from the bottom and the box counts rows from the top, so the centre at y =
    // 170 falls near row 190, inside the camera's rows from about 90 to 306. There is no segmenter
    // here, and the face is still finished.
    FacePass pass =
        FacePass::fromSamples({drawnFace(150, 170, 90)}, {}, {0}, 30, *FaceOptions::look("natural", camera), nullptr);
    const auto box = pass.area(300, 360);
    Image white = grey(300, 360);
    // White differs from every colour byte of grey, so leftovers of the other frame outside the
    // box would fail the comparison.
    std::fill(white.data(), white.data() + white.stride() * white.height(), std::uint8_t{255});
    const Image pic = grey(300, 360);
    for (int round = 0; round < 2; ++round) {
        // A finished picture of another frame dropped first: its memory may come back for the next.
        { const Image other = pass.apply(white.view(), 0); }
        const Image out = pass.apply(pic.view(), 0);
        int changedInside = 0;
        for (int y = 0; y < 360; ++y)
            for (int x = 0; x < 300; ++x) {
                const bool inside = x >= box.x && x < box.x + box.w && y >= box.y && y < box.y + box.h;
                const bool same4 = std::equal(out.row(y) + 4 * x, out.row(y) + 4 * x + 4, pic.row(y) + 4 * x);
                if (!inside) {
                    ASSERT_TRUE(same4) << x << "," << y;
                }
                changedInside += inside && !same4;
            }
        EXPECT_GT(changedInside, box.w * box.h / 4);
    }
}

TEST(FacePass, CameraRegion) {
    FacePass pass = FacePass::fromSamples({std::nullopt}, {}, {0}, 30,
                                          *FaceOptions::look("natural", UnitRect{0.1, 0.5, 0.8, 0.5}), nullptr);
    const auto box = pass.area(1080, 1920);
    // The box is the unit rectangle times the picture size: 0.1 × 1080 = 108, 0.5 × 1920 = 960 and
    // 0.8 × 1080 = 864.
    EXPECT_EQ(box.x, 108);
    EXPECT_EQ(box.y, 960);
    EXPECT_EQ(box.w, 864);
    EXPECT_EQ(box.h, 960);
}

}  // namespace
}  // namespace tavo::Promo
