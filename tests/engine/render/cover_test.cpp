#include "engine/render/cover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>

#include "engine/render/look.h"
#include "fake_eyes.h"
#include "platform/image/picture_file.h"
#include "support/files.h"

namespace tavo::Renderer {
namespace {

Timeline oneShot(double duration, Span src = {0, 0}) {
    Timeline t;
    t.fps = 30;
    t.duration = duration;
    t.shots = {{{0, duration}, src.end > src.start ? src : Span{0, duration}}};
    return t;
}

Edit withHook(std::optional<Span> hook) {
    Edit e;
    Caption line;
    line.start = 0, line.end = 5;
    e.captions.push_back(line);
    if (hook) {
        Caption c;
        c.style = Caption::Style::hook;
        c.start = hook->start;
        c.end = hook->end;
        e.captions.push_back(c);
        c.start += 5, c.end += 5;  // only the first hook counts
        e.captions.push_back(c);
    }
    return e;
}

TEST(Cover, CandidateWindow) {
    struct Case {
        double duration;
        std::optional<Span> hook;
        double first, last;
        std::size_t count;
    };
    const std::vector<Case> cases{
        {10, std::nullopt, 0.25, 3.45, 33},                                       // 0.25 ... 3.45 (3.55 would pass 3.5)
        {10, Span{0.0, 1.2}, 0.25, 1.15, 10}, {10, Span{1.0, 1.1}, 1.2, 1.7, 6},  // lo + 0.5 beyond the caption's end
        {10, Span{1.0, 9.0}, 1.2, 4.0, 29},                                       // never past 4 s
        {2.0, Span{0.5, 3.0}, 0.7, 1.9, 13},                                      // never past the reel's end less 0.05
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        const auto times = Cover::candidates(oneShot(c.duration), withHook(c.hook));
        ASSERT_EQ(times.size(), c.count);
        EXPECT_NEAR(times.front(), c.first, 1e-9);
        EXPECT_NEAR(times.back(), c.last, 1e-9);
        EXPECT_NEAR(Cover::windowStart(oneShot(c.duration), withHook(c.hook)), c.first, 1e-9);
    }
    // A reel shorter than the window's start has no candidate.
    EXPECT_TRUE(Cover::candidates(oneShot(0.2), withHook(std::nullopt)).empty());
}

TEST(Cover, CandidatesNearACutAreDropped) {
    Timeline t = oneShot(10);
    t.shots = {{{0, 1.0}, {0, 1}}, {{1.0, 10}, {5, 14}}};
    const auto times = Cover::candidates(t, withHook(std::nullopt));
    for (double x : times) EXPECT_GE(std::abs(x - 1.0), 2.0 / 30 - 1e-12) << x;
    EXPECT_EQ(times.size(), 31u);  // 0.95 and 1.05 lie within two frames of the cut at 1.0
}

TEST(Cover, ChoosesTheBestCapturedFaceNearTheMiddle) {
    Timeline t = oneShot(10);
    t.shots = {{{0, 2.0}, {10, 12}}, {{2.0, 10}, {20, 28}}};
    FakeEyes eyes;
    // At reel 0.95 s (take 10.95) a sharp face at the edge; at reel 2.55 s (take 20.55) a slightly
    // less sharp face in the middle, which wins: 0.8 x 1.0 > 0.9 x 0.8. Narrower faces do not count.
    eyes.facesAt = [](double time) {
        if (std::abs(time - 10.95) < 1e-9) return std::vector<Face>{face(0.0, 0.3, 0.2, 0.1, 0.9)};
        if (std::abs(time - 20.55) < 1e-9)
            return std::vector<Face>{face(0.3, 0.3, 0.05, 0.1, 1.0), face(0.4, 0.3, 0.2, 0.1, 0.8)};
        return std::vector<Face>{face(0.4, 0.3, 0.2, 0.1, 0.1)};
    };
    eyes.unreadable = {};
    EXPECT_NEAR(Cover::choose(t, withHook(std::nullopt), eyes), 2.55, 1e-9);
    for (const Grab& g : eyes.grabs) {
        EXPECT_EQ(g.maxWidth, 540);
        EXPECT_EQ(g.toleranceAfter, t.frame);
    }

    FakeEyes blind;
    EXPECT_NEAR(Cover::choose(t, withHook(Span{1.0, 2.0}), blind), 1.2, 1e-12);
}

// The cover is picked before the reel is drawn, but a failure to find its picture still ends the
// render only when the cover is made, after the movies: the choice keeps it.
TEST(Cover, PickGrabsTheChosenFrameAndKeepsAFailureForLater) {
    Timeline t = oneShot(10);
    t.shots = {{{0, 2.0}, {10, 12}}, {{2.0, 10}, {20, 28}}};
    FakeEyes eyes;
    eyes.facesAt = [](double time) {
        return std::vector<Face>{face(0.4, 0.3, 0.2, 0.1, std::abs(time - 20.55) < 1e-9 ? 0.9 : 0.1)};
    };
    Prep::Eyes* crew[] = {&eyes};
    const Cover::Choice chosen = Cover::pick(t, withHook(std::nullopt), crew);
    EXPECT_FALSE(chosen.failure);
    EXPECT_NEAR(chosen.time, 2.55, 1e-9);
    // The last grab is the chosen frame at full size and on the dot.
    EXPECT_NEAR(FakeEyes::timeOf(Prep::view(chosen.frame)), 20.55, 1e-9);
    EXPECT_EQ(eyes.grabs.back().maxWidth, 0);
    EXPECT_EQ(eyes.grabs.back().toleranceAfter, 0);

    const auto tmp = std::filesystem::temp_directory_path() / "tavo-cover-pick-test.jpg";
    const Edit none = withHook(std::nullopt);
    const Look look(none, t, {std::nullopt, std::nullopt}, {});
    struct Case {
        const char* what;
        Timeline timeline;
        std::set<double> unreadable;
        std::string message;
    };
    Timeline empty = t;
    empty.shots.clear();
    const std::vector<Case> cases{
        {"no shot at the chosen time", empty, {}, "no picture for the cover"},
        {"the chosen frame cannot be read", t, {10.25}, "take.mp4: cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeEyes blind;  // no face anywhere: the window's start, reel 0.25 s (take 10.25 s)
        blind.unreadable = c.unreadable;
        Prep::Eyes* one[] = {&blind};
        Cover::Choice failed;
        ASSERT_NO_THROW(failed = Cover::pick(c.timeline, none, one));
        ASSERT_TRUE(failed.failure);
        std::filesystem::remove(tmp);
        try {
            Cover::make(look, failed, tmp);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_FALSE(std::filesystem::exists(tmp));
    }

    // A picked frame is drawn through the look as a full-size JPEG.
    FakeEyes wide;
    wide.width = 1080, wide.height = 1920;
    Prep::Eyes* big[] = {&wide};
    Cover::Choice late = Cover::pick(t, none, big);
    Cover::make(look, late, tmp);
    const Image written = readPicture(tmp, 4000);
    EXPECT_EQ(written.width(), Look::kWidth);
    EXPECT_EQ(written.height(), Look::kHeight);
    const std::string madeLate = test::readFile(tmp);

    // Drawn as soon as the look exists, the choice holds the JPEG instead of the take frame
    // through the reel's drawing, and writes the same file.
    Cover::Choice early = Cover::pick(t, none, big);
    Cover::draw(look, early);
    EXPECT_FALSE(early.failure);
    EXPECT_EQ(early.frame.pixels.capacity(), 0u);
    EXPECT_FALSE(early.jpeg.empty());
    std::filesystem::remove(tmp);
    Cover::make(look, early, tmp);
    EXPECT_EQ(test::readFile(tmp), madeLate);
    std::filesystem::remove(tmp);
}

}  // namespace
}  // namespace tavo::Renderer
