// Frame preparation with the real face detector and person segmenter on a recorded portrait: a
// take that is out of focus except for two frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/render/cover.h"
#include "engine/render/frame_prep.h"
#include "support/run_process.h"

namespace tavo::Renderer {
namespace {

namespace fs = std::filesystem;

class FramePrepOnAPortrait : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char name[] = "/tmp/tavo-prep-XXXXXX";
        dir_ = new fs::path(mkdtemp(name));
        // 1 s at 30 fps of the portrait photo on a 540 x 960 canvas, blurred except from 0.52 to
        // 0.58 s (frames 16 and 17).
        const auto r = test::runProcess({"/usr/bin/ffmpeg", "-v", "error", "-loop", "1", "-i",
                                         std::string(std::getenv("TAVO_FIXTURES")) + "/astronaut.png", "-t", "1", "-r",
                                         "30", "-vf",
                                         "scale=540:-2,pad=540:960:0:(oh-ih)/"
                                         "2:color=gray,gblur=sigma=6:enable='not(between(t,0.52,0.58))',format=yuv420p",
                                         "-c:v", "libx264", (*dir_ / "take.mp4").string()});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        delete dir_;
    }
    static fs::path* dir_;
};
fs::path* FramePrepOnAPortrait::dir_ = nullptr;

Timeline heldAt(double t0) {
    Timeline t;
    t.fps = 30;
    t.duration = 2;
    t.frame = 1.0 / 30;
    t.shots = {{{0, 1}, {0.5, 0.9}}, {{1, 2}, {t0, t0}}};  // the first shows frame 16 (at 0.55 s)
    Move dim;
    dim.kind = Move::Kind::dim;
    dim.start = 1.2, dim.end = 2;
    t.moves = {dim};
    return t;
}

TEST_F(FramePrepOnAPortrait, HeldFrameMovesToTheSharpFrameAndTheSpeakerIsFound) {
    auto eyes = Prep::standardEyes(*dir_ / "take.mp4");
    Timeline t = heldAt(0.4);
    Prep::sharpenHolds(t, *eyes);
    EXPECT_NEAR(t.shots[1].src.start, 0.4 + 2 * (2.0 / 30), 1e-9);  // frame 16, the first sharp one
    EXPECT_EQ(t.shots[1].src.start, t.shots[1].src.end);
    EXPECT_EQ(t.shots[0].src, (Span{0.5, 0.9}));

    const Prep::Prepared p = Prep::run(t, *eyes);
    ASSERT_EQ(p.faces.size(), 2u);
    for (const auto& f : p.faces) {
        ASSERT_TRUE(f);
        // The face sits a little left of the middle in the upper half of the photo, which fills
        // rows 0.22 to 0.78 of the frame.
        EXPECT_GT(f->x, 0.3);
        EXPECT_LT(f->x, 0.55);
        EXPECT_GT(f->y, 0.3);
        EXPECT_LT(f->y, 0.45);
    }
    // The held frame under the dim is cut out: the head starts above the face's centre, below the
    // photo's top edge, and the person covers the face's centre on the canvas.
    ASSERT_EQ(p.cutouts.size(), 1u);
    const Cutout& c = p.cutouts.at(1);
    EXPECT_GT(c.headTop, 0.2);
    EXPECT_LT(c.headTop, p.faces[1]->y);
    EXPECT_GE(c.mask.row(int(p.faces[1]->y * Look::kHeight))[int(p.faces[1]->x * Look::kWidth)], 128);
    EXPECT_LT(c.mask.row(Look::kHeight / 10)[Look::kWidth / 2], 128);  // the gray band above the photo
}

}  // namespace
}  // namespace tavo::Renderer
