#include "engine/render/frame_prep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "fake_eyes.h"
#include "platform/segmentation/segmentation.h"

namespace tavo::Renderer {
namespace {

Timeline::Shot shot(Span reel, Span src) { return {reel, src}; }

Timeline timeline(std::vector<Timeline::Shot> shots, std::vector<Move> moves = {}, double frame = 1.0 / 60) {
    Timeline t;
    t.fps = 30;
    t.shots = std::move(shots);
    t.duration = t.shots.empty() ? 0 : t.shots.back().reel.end;
    t.moves = std::move(moves);
    t.frame = frame;
    return t;
}

Move dim(double start, double end) {
    Move m;
    m.kind = Move::Kind::dim;
    m.start = start;
    m.end = end;
    return m;
}

TEST(SharpenHolds, MovesAHeldFrameToTheBestCapturedFaceNearby) {
    // Held at 0.15 s with 1/60 s frames: steps of 1/30 s, k = -9 ... -5 fall below zero.
    Timeline t = timeline({shot({0, 1}, {0, 1}), shot({1, 2}, {0.15, 0.15}), shot({2, 3}, {2, 3})});
    FakeEyes eyes;
    const double best = 0.15 + 3 * (2.0 / 60);
    eyes.facesAt = [&](double time) {
        return std::vector<Face>{face(0.4, 0.2, 0.2, 0.1, 0.9 - 2 * std::abs(time - best))};
    };
    Prep::sharpenHolds(t, eyes);
    ASSERT_EQ(eyes.grabs.size(), 15u);  // the held frame to find the face, then k = -4 ... 9
    EXPECT_NEAR(eyes.grabs[0].time, 0.15, 1e-12);
    EXPECT_NEAR(eyes.grabs[1].time, 0.15 - 4 * (2.0 / 60), 1e-12);
    // Every candidate is measured in the same region: three face sizes around the held face.
    ASSERT_EQ(eyes.regions.size(), 15u);
    EXPECT_FALSE(eyes.regions[0]);
    for (std::size_t i = 1; i < eyes.regions.size(); ++i) {
        ASSERT_TRUE(eyes.regions[i]);
        EXPECT_NEAR(eyes.regions[i]->x, 0.2, 1e-12);
        EXPECT_NEAR(eyes.regions[i]->y, 0.1, 1e-12);
        EXPECT_NEAR(eyes.regions[i]->w, 0.6, 1e-12);
        EXPECT_NEAR(eyes.regions[i]->h, 0.3, 1e-12);
    }
    EXPECT_NEAR(eyes.grabs.back().time, 0.45, 1e-12);
    for (const Grab& g : eyes.grabs) {
        EXPECT_EQ(g.maxWidth, 540);
        EXPECT_EQ(g.maxHeight, 960);
        EXPECT_EQ(g.toleranceAfter, 0);
    }
    EXPECT_NEAR(t.shots[1].src.start, best, 1e-12);
    EXPECT_EQ(t.shots[1].src.start, t.shots[1].src.end);
    EXPECT_EQ(t.shots[0].src, (Span{0, 1}));  // moving shots stay as they are
    EXPECT_EQ(t.shots[2].src, (Span{2, 3}));
}

TEST(SharpenHolds, TiesGoToTheEarlierCandidateAndNoFaceKeepsTheTime) {
    FakeEyes eyes;
    const double t0 = 5.0, step = 2.0 / 30;
    Timeline t = timeline({shot({0, 1}, {t0, t0})}, {}, 1.0 / 30);
    eyes.facesAt = [&](double time) {
        const bool nextToHeld = std::abs(std::abs(time - t0) - step) < 1e-9;
        return nextToHeld ? std::vector<Face>{face(0.4, 0.2, 0.2, 0.1, 0.8)} : std::vector<Face>{};
    };
    Prep::sharpenHolds(t, eyes);
    EXPECT_NEAR(t.shots[0].src.start, t0 - step, 1e-12);
    // No face in the held frame itself: the candidates are searched whole.
    for (const auto& r : eyes.regions) EXPECT_FALSE(r);

    // A better face far from where the held frame shows one is another person, not the speaker
    // a moment later: it is not looked for.
    FakeEyes two;
    two.facesAt = [&](double time) {
        if (std::abs(time - (t0 + 3 * step)) < 1e-9) return std::vector<Face>{face(0.7, 0.8, 0.2, 0.1, 0.99)};
        return std::vector<Face>{face(0.1, 0.1, 0.2, 0.1, std::abs(time - (t0 + step)) < 1e-9 ? 0.6 : 0.5)};
    };
    Timeline w = timeline({shot({0, 1}, {t0, t0})});
    Prep::sharpenHolds(w, two);
    EXPECT_NEAR(w.shots[0].src.start, t0 + step, 1e-12);

    // Faces without a measured quality, unreadable frames and failing analysis: the held time stays.
    FakeEyes blind;
    blind.facesAt = [](double) { return std::vector<Face>{face(0.4, 0.2, 0.2, 0.1)}; };
    blind.unreadable = {t0};
    Timeline u = timeline({shot({0, 1}, {t0, t0})});
    Prep::sharpenHolds(u, blind);
    EXPECT_EQ(u.shots[0].src, (Span{t0, t0}));

    FakeEyes failing;
    failing.facesAt = [](double) -> std::vector<Face> { throw FaceError("landmark model missing"); };
    Timeline v = timeline({shot({0, 1}, {t0, t0})});
    Prep::sharpenHolds(v, failing);
    EXPECT_EQ(v.shots[0].src, (Span{t0, t0}));
}

TEST(SharpenHolds, TimelineWithoutFreezeFramesGrabsNothing) {
    Timeline t = timeline({shot({0, 1}, {0, 1}), shot({1, 2}, {3, 4})});
    const Timeline before = t;
    FakeEyes eyes;
    Prep::sharpenHolds(t, eyes);
    EXPECT_TRUE(eyes.grabs.empty());
    EXPECT_EQ(t.shots[1].src, before.shots[1].src);
}

TEST(PrepRun, FacePointOfEveryShot) {
    // Shots: a freeze frame, a short moving shot (its end is used) and a long one (start + 0.05).
    Timeline t =
        timeline({shot({0, 1}, {2, 2}), shot({1, 1.5}, {4, 4.03}), shot({1.5, 3}, {6, 8}), shot({3, 4}, {9, 10})});
    FakeEyes eyes;
    eyes.unreadable = {9.05};
    eyes.facesAt = [](double time) {
        if (time == 6.05) return std::vector<Face>{};
        // Of two faces the larger gives the point; of equal areas the first.
        return std::vector<Face>{face(0.1, 0.1, 0.1, 0.1), face(0.5, 0.2, 0.2, 0.3), face(0.0, 0.0, 0.3, 0.2)};
    };
    const Prep::Prepared p = Prep::run(t, eyes);
    ASSERT_EQ(eyes.grabs.size(), 4u);
    EXPECT_EQ(eyes.grabs[0].time, 2);
    EXPECT_NEAR(eyes.grabs[1].time, 4.03, 1e-12);
    EXPECT_NEAR(eyes.grabs[2].time, 6.05, 1e-12);
    for (const Grab& g : eyes.grabs) {
        EXPECT_EQ(g.maxWidth, 540);
        EXPECT_EQ(g.toleranceAfter, 1.0 / 60);
    }
    ASSERT_EQ(p.faces.size(), 4u);
    ASSERT_TRUE(p.faces[0]);
    EXPECT_NEAR(p.faces[0]->x, 0.6, 1e-12);
    EXPECT_NEAR(p.faces[0]->y, 0.35, 1e-12);
    EXPECT_TRUE(p.faces[1]);
    EXPECT_FALSE(p.faces[2]);  // no face
    EXPECT_FALSE(p.faces[3]);  // unreadable frame
    EXPECT_TRUE(p.cutouts.empty());
}

// A mask of the picture's shape whose rows from `firstRow` on hold person across the middle half.
Image personFrom(int w, int h, int firstRow, int personWidth) {
    Image m(w, h, PixelFormat::gray8);
    for (int y = firstRow; y < h; ++y)
        for (int x = (w - personWidth) / 2; x < (w + personWidth) / 2; ++x) m.row(y)[x] = 255;
    return m;
}

TEST(PrepRun, CutoutsOnlyForHeldFramesUnderADim) {
    Timeline t = timeline({shot({0, 1}, {1, 1}), shot({1, 2}, {2, 2}), shot({2, 3}, {3, 4}), shot({3, 4}, {5, 5})},
                          {dim(0.5, 1.0), dim(2.5, 3.5)});
    FakeEyes eyes;
    eyes.personAt = [](double) { return personFrom(100, 200, 50, 40); };
    const Prep::Prepared p = Prep::run(t, eyes);
    // Shot 0 is under the first dim, shot 1 only touches it, shot 2 moves, shot 3 is under the second.
    ASSERT_EQ(p.cutouts.size(), 2u);
    EXPECT_TRUE(p.cutouts.count(0));
    EXPECT_TRUE(p.cutouts.count(3));
    const Grab& full = eyes.grabs.back();
    EXPECT_EQ(full.time, 5);
    EXPECT_EQ(full.maxWidth, 0);
    EXPECT_EQ(full.maxHeight, 0);
    EXPECT_EQ(full.toleranceAfter, 0);
}

TEST(Cutout, HeadRowAndPlacementOnTheCanvas) {
    FakeEyes eyes;
    // A portrait picture of the canvas's shape: the mask fills the canvas without cropping.
    eyes.personAt = [](double) { return personFrom(100, 200, 50, 40); };
    media::Frame portrait = eyes.grab(1, 0, 0, 0);
    portrait.width = 540, portrait.height = 960;
    portrait.stride = 540 * 4;
    portrait.pixels.resize(std::size_t(portrait.stride) * 960);
    auto c = Prep::cutout(Prep::view(portrait), eyes);
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->headTop, 0.25, 1e-12);
    ASSERT_EQ(c->mask.width(), 1080);
    ASSERT_EQ(c->mask.height(), 1920);
    EXPECT_EQ(c->mask.format(), PixelFormat::gray8);
    EXPECT_EQ(c->mask.row(1900)[540], 255);  // person in the lower middle
    EXPECT_EQ(c->mask.row(1900)[100], 0);
    EXPECT_EQ(c->mask.row(100)[540], 0);  // nothing above the head

    // A landscape picture is scaled to the canvas height and cropped at the sides: the person
    // across the middle 40 % of the picture's width covers the whole canvas width.
    media::Frame landscape = portrait;
    landscape.width = 1920, landscape.height = 1080;
    landscape.stride = 1920 * 4;
    landscape.pixels.resize(std::size_t(landscape.stride) * 1080);
    eyes.personAt = [](double) { return personFrom(200, 100, 25, 80); };
    c = Prep::cutout(Prep::view(landscape), eyes);
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->headTop, 0.25, 1e-12);
    EXPECT_EQ(c->mask.row(1900)[5], 255);
    EXPECT_EQ(c->mask.row(1900)[1075], 255);

    // A mask with no row holding more than a fortieth of its width of person gives no cut-out.
    eyes.personAt = [](double) { return personFrom(400, 200, 0, 10); };
    EXPECT_FALSE(Prep::cutout(Prep::view(portrait), eyes));
    eyes.personAt = [](double) { return std::optional<Image>{}; };
    EXPECT_FALSE(Prep::cutout(Prep::view(portrait), eyes));
    eyes.personAt = [](double) -> std::optional<Image> { throw SegmentationError("no faces"); };
    EXPECT_FALSE(Prep::cutout(Prep::view(portrait), eyes));
}

TEST(PrepRun, TakeThatCannotBeReadStillReturns) {
    Timeline t = timeline({shot({0, 1}, {1, 1}), shot({1, 2}, {2, 3})}, {dim(0, 2)});
    auto eyes = Prep::standardEyes("/nonexistent/take.mp4");
    const Prep::Prepared p = Prep::run(t, *eyes);
    ASSERT_EQ(p.faces.size(), 2u);
    EXPECT_FALSE(p.faces[0]);
    EXPECT_FALSE(p.faces[1]);
    EXPECT_TRUE(p.cutouts.empty());
    Prep::sharpenHolds(t, *eyes);
    EXPECT_EQ(t.shots[0].src, (Span{1, 1}));
}

// A reel jumps about the take; each eyes must still be asked for ever later frames, or its
// grabber seeks back and decodes again from a key frame for every shot. A whole pass (the face
// points and the cut-outs) and the held frames' candidates are each read forward.
TEST(FramePrepThreads, EachEyesReadsTheTakeForward) {
    auto make = [] {
        return timeline({shot({0, 1}, {8, 9}), shot({1, 2}, {2, 3}), shot({2, 3}, {6.5, 6.5}), shot({3, 4}, {1, 2}),
                         shot({4, 5}, {9.5, 9.5}), shot({5, 6}, {0, 1}), shot({6, 7}, {4, 5})},
                        {dim(2, 3)});
    };
    FakeEyes a, b;
    for (FakeEyes* e : {&a, &b}) {
        e->facesAt = [](double) { return std::vector<Face>{face(0.4, 0.2, 0.2, 0.1, 0.5)}; };
        e->personAt = [](double) { return personFrom(100, 200, 40, 40); };
    }
    Prep::Eyes* crew[] = {&a, &b};
    Timeline t = make();
    Prep::sharpenHolds(t, crew);
    const std::size_t holds = a.grabs.size() + b.grabs.size();
    const Prep::Prepared p = Prep::run(t, crew);
    EXPECT_EQ(a.grabs.size() + b.grabs.size() - holds, t.shots.size() + 1);  // one face point each, one cut-out
    EXPECT_EQ(p.cutouts.size(), 1u);
    for (const FakeEyes* e : {&a, &b}) {
        ASSERT_FALSE(e->grabs.empty());
        // The held frames' candidates first, then the pass of face points and cut-outs.
        std::size_t restart = 0;
        for (std::size_t i = 1; i < e->grabs.size(); ++i) {
            if (e->grabs[i].time >= e->grabs[i - 1].time) continue;
            ++restart;
            EXPECT_LE(restart, 2u) << "grab " << i << " at " << e->grabs[i].time << " goes back";
        }
    }
}

}  // namespace
}  // namespace tavo::Renderer

namespace tavo::Renderer {
namespace {

// Two threads that took turns at the jobs of one stretch of the take each decoded all of it: a
// stretch of neighbouring jobs (less than a second apart) goes to one thread, or, when it holds
// more than a share of the jobs, to one thread per piece. Each job sleeps so that the threads
// take turns wherever the jobs let them.
TEST(FramePrepThreads, AStretchOfTheTakeIsReadByOneEyes) {
    struct Case {
        const char* what;
        std::vector<std::vector<double>> stretches;  // apart by more than a second
        std::size_t pieces;                          // into which each stretch may be cut
    };
    const Case cases[] = {
        {"short stretches", {{0.0, 0.2, 0.4}, {3.0, 3.3, 3.6}, {6.0, 6.5, 6.9}, {9.0, 9.9, 10.8}}, 1},
        {"one long stretch", {{0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}, {4.0}, {6.0}}, 2},
    };
    for (const Case& c : cases) {
        std::vector<double> times;
        for (const auto& stretch : c.stretches) times.insert(times.end(), stretch.begin(), stretch.end());
        std::reverse(times.begin(), times.end());  // handed in any order
        FakeEyes a, b;
        Prep::Eyes* crew[] = {&a, &b};
        std::mutex m;
        std::map<double, Prep::Eyes*> by;
        std::map<Prep::Eyes*, std::vector<double>> asked;
        Prep::spread(times, crew, [&](std::size_t i, Prep::Eyes& mine) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const std::lock_guard lock(m);
            EXPECT_TRUE(by.emplace(times[i], &mine).second) << c.what << ": " << times[i] << " done twice";
            asked[&mine].push_back(times[i]);
        });
        EXPECT_EQ(by.size(), times.size()) << c.what;
        for (const auto& [eyes, seen] : asked) EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << c.what;
        for (const auto& stretch : c.stretches) {
            std::size_t changes = 0;
            for (std::size_t k = 1; k < stretch.size(); ++k) changes += by[stretch[k]] != by[stretch[k - 1]];
            EXPECT_LT(changes, c.pieces) << c.what << ": the stretch from " << stretch.front();
        }
    }
}

// One face a frame, moving about, its score one of four: many candidates tie.
std::vector<Face> tiedFaces(double time) {
    const double q = std::round(std::fmod(time * 7.3, 1.0) * 4) / 4;
    return {face(std::fmod(time, 0.5), 0.2, 0.1 + std::fmod(time, 0.3), 0.2, q)};
}

// Eyes that see tied faces, a person from 3 s on, and cannot read the frames at `unreadable`.
void tiedEyes(FakeEyes& e, std::set<double> unreadable) {
    e.facesAt = tiedFaces;
    e.personAt = [](double t) { return t > 3 ? personFrom(100, 200, 40, 40) : std::optional<Image>{}; };
    e.unreadable = std::move(unreadable);
}

TEST(FramePrepThreads, SpreadingTheWorkChangesNothing) {
    // Several held frames, ties between candidates, unreadable frames and dimmed stills.
    auto setUp = [](FakeEyes& e) { tiedEyes(e, {2.0}); };
    auto make = [] {
        return timeline({shot({0, 1}, {1, 1}), shot({1, 2}, {2, 2}), shot({2, 3}, {3.5, 3.5}), shot({3, 4}, {4, 5}),
                         shot({4, 5}, {6.25, 6.25})},
                        {dim(0, 5)});
    };
    FakeEyes alone;
    setUp(alone);
    Timeline one = make();
    Prep::sharpenHolds(one, alone);
    const Prep::Prepared p1 = Prep::run(one, alone);

    FakeEyes a, b, c;
    for (FakeEyes* e : {&a, &b, &c}) setUp(*e);
    Prep::Eyes* crew[] = {&a, &b, &c};
    Timeline three = make();
    Prep::sharpenHolds(three, crew);
    const Prep::Prepared p3 = Prep::run(three, crew);

    for (std::size_t i = 0; i < one.shots.size(); ++i) EXPECT_EQ(one.shots[i].src, three.shots[i].src) << i;
    EXPECT_EQ(p1.faces, p3.faces);
    ASSERT_EQ(p1.cutouts.size(), p3.cutouts.size());
    for (const auto& [i, cut] : p1.cutouts) {
        ASSERT_TRUE(p3.cutouts.count(i));
        EXPECT_EQ(cut.headTop, p3.cutouts.at(i).headTop);
    }
}

// The held frames' moves and the shots' faces worked out together, in the order that keeps the
// threads busy while the landmark model loads, come out as the two steps one after the other.
TEST(FramePrep, PreparingTogetherGivesWhatTheStepsGiveInTurn) {
    auto setUp = [](FakeEyes& e) { tiedEyes(e, {2.0, 4.05}); };
    // Held frames between moving shots, one under a dim; moving shots with and without a face.
    auto make = [] {
        return timeline({shot({0, 1}, {1, 1}), shot({1, 2}, {4, 5}), shot({2, 3}, {2, 2}), shot({3, 4}, {3.5, 3.5}),
                         shot({4, 5}, {0.5, 0.52}), shot({5, 6}, {6.25, 6.25}), shot({6, 7}, {8, 9})},
                        {dim(3, 4)});
    };
    FakeEyes alone;
    setUp(alone);
    Timeline steps = make();
    Prep::sharpenHolds(steps, alone);
    const Prep::Prepared expected = Prep::run(steps, alone);
    ASSERT_EQ(expected.cutouts.size(), 1u);
    ASSERT_NE(steps.shots[3].src.start, 3.5);  // a held frame that moves

    for (const int threads : {1, 3}) {
        std::vector<FakeEyes> crew(static_cast<std::size_t>(threads));
        std::vector<Prep::Eyes*> pointers;
        for (FakeEyes& e : crew) setUp(e), pointers.push_back(&e);
        Timeline together = make();
        const Prep::Prepared p = Prep::prepare(together, pointers);
        for (std::size_t i = 0; i < steps.shots.size(); ++i)
            EXPECT_EQ(together.shots[i].src, steps.shots[i].src) << threads << " threads, shot " << i;
        EXPECT_EQ(p.faces, expected.faces) << threads << " threads";
        ASSERT_EQ(p.cutouts.size(), expected.cutouts.size()) << threads << " threads";
        for (const auto& [i, cut] : expected.cutouts) {
            ASSERT_TRUE(p.cutouts.count(i)) << threads << " threads, shot " << i;
            EXPECT_EQ(cut.headTop, p.cutouts.at(i).headTop);
            EXPECT_EQ(std::memcmp(cut.mask.data(), p.cutouts.at(i).mask.data(),
                                  static_cast<std::size_t>(cut.mask.stride() * cut.mask.height())),
                      0);
        }
    }

    // Work given beside (the cover's candidates) reads the timeline once the held frames have
    // moved, and each of its jobs is done once, in the last pass.
    std::vector<FakeEyes> pair(2);
    for (FakeEyes& e : pair) setUp(e);
    std::vector<Prep::Eyes*> both{&pair[0], &pair[1]};
    Timeline moved = make();
    std::vector<int> done(5, 0);
    std::mutex m;
    Prep::prepare(moved, both,
                  {[&](const Timeline& now) {
                       EXPECT_EQ(now.shots[3].src, steps.shots[3].src);
                       return std::vector<double>{now.shots[3].src.start, 0.1, -1, 7.5, now.shots[0].src.start};
                   },
                   [&](std::size_t i, Prep::Eyes& mine) {
                       const std::lock_guard lock(m);
                       ++done.at(i);
                       EXPECT_TRUE(&mine == &pair[0] || &mine == &pair[1]);
                   }});
    EXPECT_EQ(done, std::vector<int>(5, 1));

    // On one thread: the held frames' faces and the moving shots' face points come before
    // anything asks for capture quality (which waits for the landmark model).
    FakeEyes one;
    setUp(one);
    Timeline t = make();
    Prep::prepare(t, std::vector<Prep::Eyes*>{&one});
    const auto firstQuality = std::find(one.qualities.begin(), one.qualities.end(), true);
    ASSERT_NE(firstQuality, one.qualities.end());
    // Four held frames and three moving shots, of which the frames at 2 and 4.05 cannot be read.
    EXPECT_EQ(firstQuality - one.qualities.begin(), 3 + 2);
}

}  // namespace
}  // namespace tavo::Renderer
