// The portrait compositor on small synthetic pictures whose colours tell where each canvas pixel
// came from.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "app/compositor/compositor.h"

namespace tavo::app {
namespace {

struct Bgra {
    int b, g, r, a;
};

Image picture(int w, int h, const std::function<Bgra(int, int)>& colour) {
    Image img(w, h, PixelFormat::bgra8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Bgra c = colour(x, y);
            std::uint8_t* p = img.row(y) + 4 * x;
            p[0] = static_cast<std::uint8_t>(c.b);
            p[1] = static_cast<std::uint8_t>(c.g);
            p[2] = static_cast<std::uint8_t>(c.r);
            p[3] = static_cast<std::uint8_t>(c.a);
        }
    return img;
}

Image solid(int w, int h, Bgra c) {
    return picture(w, h, [c](int, int) { return c; });
}

Bgra at(const Image& img, int x, int y) {
    const std::uint8_t* p = img.row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

void expectNear(Bgra got, Bgra want, int tolerance, const std::string& where) {
    EXPECT_NEAR(got.b, want.b, tolerance) << where;
    EXPECT_NEAR(got.g, want.g, tolerance) << where;
    EXPECT_NEAR(got.r, want.r, tolerance) << where;
    EXPECT_NEAR(got.a, want.a, tolerance) << where;
}

FrameScene sceneFor(Layout layout, FrameStyle style, bool cameraOn, const Image& screen) {
    Prefs p;
    p.layout = layout;
    p.style = style;
    p.cameraOn = cameraOn;
    FrameScene s;
    s.slots = Geometry::slots(p);
    s.source = {0, 0, screen.width() / 2.0, screen.height() / 2.0};
    s.cam = s.source;
    s.crop = {0, 0, 1, 1};
    s.mirror = false;
    return s;
}

const Bgra base{6, 5, 5, 255};

TEST(Compositor, ScaleGivesTheCanvasSizeAndPreviewBuffersComeFromOnePool) {
    Compositor c(2);
    EXPECT_EQ(Compositor::canvasWidth(0.5), 540);
    EXPECT_EQ(Compositor::canvasHeight(0.5), 960);
    auto first = c.previewBuffer(0.5);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 540);
    EXPECT_EQ(first->height(), 960);
    const Image* address = first.get();
    first.reset();
    auto again = c.previewBuffer(0.5);  // handed back: reused
    EXPECT_EQ(again.get(), address);
    auto second = c.previewBuffer(0.5);  // still held: a second buffer
    EXPECT_NE(second.get(), again.get());
    EXPECT_EQ(c.poolCount(), 1u);
    EXPECT_EQ(c.pooledBuffers(540), 2u);
    EXPECT_FALSE(c.previewBuffer(0));
    Image small(100, 100, PixelFormat::bgra8);
    const FrameScene scene;
    EXPECT_THROW(c.compose(scene, nullptr, nullptr, 0.5, small), ImageError);
}

TEST(Compositor, CutsTheCamAreaFromTheScreenPicture) {
    // 3024 x 1964 pixels for a 1512 x 982-point display: a cam of (100, 11, 540, 960) points is
    // the picture area (200, 22, 1080, 1920), shown one to one in the bleed card.
    const Image screen = picture(3024, 1964, [](int x, int y) {
        return Bgra{x % 251, y % 241, (x / 7 + y / 5) % 256, 255};
    });
    FrameScene scene = sceneFor(Layout::screen, FrameStyle::bleed, false, screen);
    scene.cam = {100, 11, 540, 960};
    Compositor c(2);
    Image frame(1080, 1920, PixelFormat::bgra8);
    const ImageView view = screen.view();
    c.compose(scene, &view, nullptr, 1.0, frame);
    for (auto [x, y] : {std::pair{0, 0}, {1079, 0}, {0, 1919}, {1079, 1919}, {517, 911}, {333, 1500}})
        expectNear(at(frame, x, y), at(screen, 200 + x, 22 + y), 1,
                   "pixel " + std::to_string(x) + "," + std::to_string(y));
}

TEST(Compositor, ACamAreaReachingPastThePictureIsEnlargedToCoverTheCard) {
    const Image screen = picture(3024, 1964, [](int, int y) {
        return Bgra{y < 982 ? 255 : 0, 0, y < 982 ? 0 : 255, 255};
    });
    FrameScene scene = sceneFor(Layout::screen, FrameStyle::bleed, false, screen);
    scene.cam = {800, 300, 500, 888.9};  // 300 + 888.9 points reach past the display's 982
    Compositor c(2);
    Image frame(1080, 1920, PixelFormat::bgra8);
    const ImageView view = screen.view();
    c.compose(scene, &view, nullptr, 1.0, frame);
    // Every pixel comes from the picture: no dark base shows anywhere in the card.
    for (int y = 0; y < 1920; y += 37)
        for (int x = 0; x < 1080; x += 53) {
            const Bgra p = at(frame, x, y);
            EXPECT_GT(p.b + p.r, 200) << x << "," << y;
        }
}

TEST(Compositor, ZeroRadiusCardsAreSquareWithoutLineOrShadow) {
    const Image screen = solid(400, 300, {200, 200, 200, 255});
    const Image camera = solid(64, 64, {0, 255, 0, 255});
    FrameScene scene = sceneFor(Layout::split, FrameStyle::bleed, true, screen);
    scene.slots.backdrop = true;  // even lifted, a zero radius gets no shadow
    Compositor c(2);
    Image frame(1080, 1920, PixelFormat::bgra8);
    const ImageView s = screen.view(), cam = camera.view();
    c.compose(scene, &s, &cam, 1.0, frame);
    expectNear(at(frame, 0, 0), {200, 200, 200, 255}, 1, "top-left corner is square");
    expectNear(at(frame, 1079, 1036), {200, 200, 200, 255}, 1, "last screen row");
    expectNear(at(frame, 0, 1037), {0, 255, 0, 255}, 1, "first camera row, no shadow above");
    expectNear(at(frame, 1079, 1919), {0, 255, 0, 255}, 1, "bottom-right corner is square");
}

TEST(Compositor, FloatingCardsAreRoundedEdgedAndLifted) {
    const Image screen = solid(800, 1000, {255, 255, 255, 255});
    FrameScene scene = sceneFor(Layout::screen, FrameStyle::floating, false, screen);
    scene.slots.backdrop = false;  // dark base, so the shadow and the corner show plainly
    scene.slots.radius = 44;
    Compositor c(2);
    Image frame(1080, 1920, PixelFormat::bgra8);
    const ImageView s = screen.view();
    // Card (56, 210, 968, 1270) but without the backdrop flag: rounded, not lifted.
    c.compose(scene, &s, nullptr, 1.0, frame);
    expectNear(at(frame, 56, 210), base, 1, "outside the rounded corner");
    expectNear(at(frame, 540, 800), {255, 255, 255, 255}, 0, "inside the card");
    expectNear(at(frame, 540, 1600), base, 0, "below the card, no shadow");
    // The edge line: white at 0.1 over white stays white; over the picture it is the picture.
    scene.slots.backdrop = true;
    const Image grey = solid(800, 1000, {100, 100, 100, 255});
    const ImageView g = grey.view();
    c.compose(scene, &g, nullptr, 1.0, frame);
    const Bgra edge = at(frame, 57, 800), inside = at(frame, 540, 800);
    EXPECT_NEAR(inside.g, 100, 1);
    EXPECT_NEAR(edge.g, 100 + 0.1 * (255 - 100), 3) << "line inside the card's edge";
    // The shadow falls below the card: darker under it than on the same row beside it.
    const Bgra under = at(frame, 540, 1500), beside = at(frame, 5, 1500);
    EXPECT_LT(under.g + 3, beside.g);
    EXPECT_EQ(at(frame, 540, 1500).a, 255);
}

TEST(Compositor, TheCameraCircleAlwaysCastsAShadow) {
    const Image screen = solid(400, 700, {200, 200, 200, 255});
    const Image camera = solid(64, 64, {0, 0, 255, 255});
    FrameScene scene = sceneFor(Layout::screen, FrameStyle::bleed, true, screen);
    ASSERT_FALSE(scene.slots.backdrop);
    Compositor c(2);
    Image with(1080, 1920, PixelFormat::bgra8), without(1080, 1920, PixelFormat::bgra8);
    const ImageView s = screen.view(), cam = camera.view();
    c.compose(scene, &s, &cam, 1.0, with);
    c.compose(scene, &s, nullptr, 1.0, without);
    // Bubble (97.2, 1220.4, 324, 324): centre red, outside its circle in the box's corner the
    // screen shows, and just below it the shadow darkens the screen.
    expectNear(at(with, 259, 1382), {0, 0, 255, 255}, 1, "bubble centre");
    EXPECT_GT(at(with, 100, 1223).g, 100) << "box corner outside the circle shows the screen";
    EXPECT_LT(at(with, 259, 1560).g + 10, at(without, 259, 1560).g) << "shadow under the bubble";
    // At half scale the circle keeps its place.
    Image half(540, 960, PixelFormat::bgra8);
    c.compose(scene, &s, &cam, 0.5, half);
    expectNear(at(half, 129, 691), {0, 0, 255, 255}, 1, "bubble centre at half scale");
}

TEST(Compositor, MirrorFlipsTheCameraAboutItsCropWithoutMovingTheCard) {
    // Left half white, right half black.
    const Image camera = picture(200, 200, [](int x, int) {
        return x < 100 ? Bgra{255, 255, 255, 255} : Bgra{0, 0, 0, 255};
    });
    const Image screen = solid(100, 100, {0, 0, 0, 255});
    FrameScene scene = sceneFor(Layout::me, FrameStyle::bleed, true, screen);
    scene.crop = {0.25, 0, 0.5, 1};  // the middle half: white on its left
    Compositor c(2);
    Image frame(1080, 1920, PixelFormat::bgra8);
    const ImageView cam = camera.view();
    c.compose(scene, nullptr, &cam, 1.0, frame);
    EXPECT_GT(at(frame, 100, 960).g, 200);
    EXPECT_LT(at(frame, 980, 960).g, 50);
    scene.mirror = true;
    c.compose(scene, nullptr, &cam, 1.0, frame);
    EXPECT_LT(at(frame, 100, 960).g, 50) << "the left of the crop shows at the right";
    EXPECT_GT(at(frame, 980, 960).g, 200);
}

TEST(Compositor, AFullCropOfAWidePictureShowsItsMiddle) {
    // 1920 x 1080 in thirds: red, green, blue. A 9:16 slot shows only the middle.
    const Image camera = picture(1920, 1080, [](int x, int) {
        return x < 640 ? Bgra{0, 0, 255, 255} : x < 1280 ? Bgra{0, 255, 0, 255} : Bgra{255, 0, 0, 255};
    });
    FrameScene scene = sceneFor(Layout::me, FrameStyle::bleed, true, camera);
    scene.mirror = false;
    Compositor c(2);
    Image frame(1080, 1920, PixelFormat::bgra8);
    const ImageView cam = camera.view();
    c.compose(scene, nullptr, &cam, 1.0, frame);
    for (int x : {0, 540, 1079}) expectNear(at(frame, x, 960), {0, 255, 0, 255}, 1, "column " + std::to_string(x));
}

TEST(Compositor, TheBackdropComesFromTheCutAreaWithTheColourControls) {
    // Screen: left half grey, right half orange; the cam area covers the right half only.
    const Image screen = picture(800, 600, [](int x, int) {
        return x < 400 ? Bgra{128, 128, 128, 255} : Bgra{50, 100, 200, 255};
    });
    FrameScene scene = sceneFor(Layout::screen, FrameStyle::floating, false, screen);
    scene.cam = {200, 0, 200, 300};
    Compositor c(2);
    Image frame(1080, 1920, PixelFormat::bgra8);
    const ImageView s = screen.view();
    c.compose(scene, &s, nullptr, 1.0, frame);
    // Saturation 1.5 about the Rec. 709 luma, brightness -0.06, then dimmed by half:
    // red 225.9, green 75.9, blue 0.9 before the dimming.
    expectNear(at(frame, 20, 20), {0, 38, 113, 255}, 3, "backdrop above the card");
    // Darkest at the bottom: black at 0.45 over it.
    const Bgra bottom = at(frame, 20, 1919);
    EXPECT_NEAR(bottom.r, 113 * 0.55, 3);

    // Nothing of the screen in the cam area: no screen card; the backdrop then comes from the
    // camera picture.
    const Image camera = solid(100, 100, {0, 200, 0, 255});
    scene = sceneFor(Layout::screen, FrameStyle::floating, true, screen);
    scene.cam = {1000, 1000, 100, 100};
    const ImageView cam = camera.view();
    c.compose(scene, &s, &cam, 1.0, frame);
    const Bgra top = at(frame, 540, 20);
    EXPECT_GT(top.g, 50);
    EXPECT_LT(top.r + top.b, 10);
    EXPECT_EQ(at(frame, 540, 800).g, top.g) << "no screen card in the middle";

    // Neither piece: the dark base alone.
    c.compose(scene, nullptr, nullptr, 1.0, frame);
    expectNear(at(frame, 540, 20), base, 0, "base");
}

TEST(Compositor, TheBackdropOfFineDetailDoesNotFlickerAsTheAreaMoves) {
    // Stripes three pixels wide shrunk twelvefold and more: every pixel must count, or a shift of one
    // pixel turns the backdrop from light to dark.
    const Image screen = picture(3024, 1964, [](int x, int) {
        return (x / 3) % 2 ? Bgra{255, 255, 255, 255} : Bgra{0, 0, 0, 255};
    });
    const ImageView s = screen.view();
    FrameScene scene = sceneFor(Layout::screen, FrameStyle::floating, false, screen);
    Compositor c(2);
    Image a(1080, 1920, PixelFormat::bgra8), b(1080, 1920, PixelFormat::bgra8);
    scene.cam = {400, 100, 700, 800};
    c.compose(scene, &s, nullptr, 1.0, a);
    scene.cam = {400.5, 100, 700, 800};  // one picture pixel to the right
    c.compose(scene, &s, nullptr, 1.0, b);
    for (auto [x, y] : {std::pair{20, 20}, {1060, 100}, {540, 1700}})
        EXPECT_NEAR(at(a, x, y).g, at(b, x, y).g, 3) << x << "," << y;
    // Mid grey through the colour controls and the dimming: (0.5 - 0.06) / 2.
    EXPECT_NEAR(at(a, 20, 20).g, 255 * 0.44 / 2, 8);
}

TEST(Compositor, EmptyAndOffCanvasSlotsAreSkipped) {
    const Image screen = solid(100, 100, {255, 255, 255, 255});
    FrameScene scene = sceneFor(Layout::screen, FrameStyle::bleed, true, screen);
    const ImageView s = screen.view();
    Compositor c(2);
    Image frame(1080, 1920, PixelFormat::bgra8);
    for (const Rect r : {Rect{10, 10, 0, 100}, Rect{10, 10, 100, -5}, Rect{-500, 0, 100, 100}, Rect{0, 5000, 10, 10}}) {
        scene.slots.screen = r;
        scene.slots.camera = r;
        c.compose(scene, &s, &s, 1.0, frame);
        expectNear(at(frame, 540, 960), base, 0, "nothing drawn");
    }
    // A slot partly off the canvas draws its visible part.
    scene.slots.screen = Rect{-100, -100, 400, 400};
    scene.slots.camera.reset();
    scene.slots.radius = 30;
    c.compose(scene, &s, nullptr, 1.0, frame);
    expectNear(at(frame, 0, 0), {255, 255, 255, 255}, 0, "visible part");
    expectNear(at(frame, 299, 299), base, 1, "outside the rounded corner");
}

TEST(Compositor, BandsJoinWithoutSeams) {
    const Image screen = picture(3024, 1964, [](int x, int y) {
        return Bgra{(x * 3) % 256, (y * 5) % 256, (x + y) % 256, 255};
    });
    const Image camera = picture(512, 512, [](int x, int y) { return Bgra{x / 2, y / 2, 128, 255}; });
    const ImageView s = screen.view(), cam = camera.view();
    for (const Layout layout : {Layout::screen, Layout::split}) {
        FrameScene scene = sceneFor(layout, FrameStyle::floating, true, screen);
        scene.cam = {800, 300, 500, 700};
        scene.crop = {0.2, 0.1, 0.5, 0.8};
        scene.mirror = true;
        Compositor one(1), three(3);
        Image a(1080, 1920, PixelFormat::bgra8), b(1080, 1920, PixelFormat::bgra8);
        one.compose(scene, &s, &cam, 1.0, a);
        three.compose(scene, &s, &cam, 1.0, b);
        int differing = 0;
        for (int y = 0; y < 1920; ++y) differing += std::memcmp(a.row(y), b.row(y), 1080 * 4) != 0;
        EXPECT_EQ(differing, 0) << rawValue(layout);
    }
}

// A run of preview frames from one compositor that keeps what lies under the camera card, each
// changing one thing, against the same frame made by a fresh compositor: every frame is the same
// to the byte, and every pixel that differs from the frame before lies in what it says changed.
// Its two buffers take turns, each still holding the frame made in it before.
TEST(Compositor, AKeptLayerUnderTheCameraMakesTheSameFramesAndSaysWhatChanged) {
    const auto gradient = [](int shift) {
        return picture(600, 400, [shift](int x, int y) {
            return Bgra{(x * 3 + shift) % 256, (y * 5) % 256, (x + y + shift) % 256, 255};
        });
    };
    const auto face = [](int shift) {
        return picture(160, 90, [shift](int x, int y) {
            return Bgra{(x + shift) % 256, y * 2, 90 + shift % 100, 255};
        });
    };
    const Image screenA = gradient(0), screenB = gradient(77);
    const Image cameraA = face(0), cameraB = face(40), cameraC = face(120);
    struct Step {
        const char* what;
        const Image* screen;
        std::uint64_t screenVersion;
        const Image* camera;
        std::uint64_t cameraVersion;
        Rect cam;
        bool mirror;
        bool onlyCamera;              // the frame differs from the one before in the camera card alone
        bool onlyCameraOnceRepeated;  // so it does when a layer is kept only once made twice
    };
    const Rect cam{40, 30, 200, 160}, moved{60, 30, 200, 160};
    const Step steps[] = {
        {"first frame", &screenA, 1, &cameraA, 1, cam, true, false, false},
        {"new camera picture", &screenA, 1, &cameraB, 2, cam, true, true, false},
        {"another camera picture", &screenA, 1, &cameraC, 3, cam, true, true, true},
        {"mirror off", &screenA, 1, &cameraC, 3, cam, false, true, true},
        {"new screen picture", &screenB, 2, &cameraC, 3, cam, false, false, false},
        {"camera after the new screen", &screenB, 2, &cameraA, 4, cam, false, true, false},
        {"another camera after it", &screenB, 2, &cameraB, 5, cam, false, true, true},
        {"view moved", &screenB, 2, &cameraA, 6, moved, false, false, false},
        {"view moved back", &screenB, 2, &cameraB, 7, cam, false, false, false},
        {"screen of unknown version", &screenA, 0, &cameraB, 8, moved, false, false, false},
        {"camera beside it", &screenA, 0, &cameraC, 9, moved, false, false, false},
    };
    for (const bool whenRepeated : {false, true})
        for (const Layout layout : {Layout::screen, Layout::split})
            for (const FrameStyle style : {FrameStyle::bleed, FrameStyle::floating}) {
                const std::string where = std::string(rawValue(layout)) +
                                          (style == FrameStyle::bleed ? " bleed" : " floating") +
                                          (whenRepeated ? ", kept once repeated" : "");
                Compositor kept(2);
                kept.keepLayerUnderCamera(true, whenRepeated);
                Image frames[2] = {Image(540, 960, PixelFormat::bgra8), Image(540, 960, PixelFormat::bgra8)};
                std::uint64_t madeIn[2] = {0, 0};
                for (std::size_t i = 0; i < std::size(steps); ++i) {
                    const Step& step = steps[i];
                    FrameScene scene = sceneFor(layout, style, true, *step.screen);
                    scene.cam = step.cam;
                    scene.crop = {0.1, 0.05, 0.6, 0.9};
                    scene.mirror = step.mirror;
                    const ImageView s = step.screen->view(), c = step.camera->view();
                    Image& frame = frames[i % 2];
                    const Image& before = frames[(i + 1) % 2];
                    // Each buffer said to hold the frame made in it two frames before.
                    kept.compose(scene, &s, &c, 0.5, frame, {step.screenVersion, step.cameraVersion},
                                 i >= 2 ? std::optional(madeIn[i % 2]) : std::nullopt);
                    madeIn[i % 2] = kept.lastFrame();
                    Compositor fresh(2);
                    Image want(540, 960, PixelFormat::bgra8);
                    fresh.compose(scene, &s, &c, 0.5, want, {step.screenVersion, step.cameraVersion});
                    int differing = 0;
                    for (int y = 0; y < 960; ++y) differing += std::memcmp(frame.row(y), want.row(y), 540 * 4) != 0;
                    EXPECT_EQ(differing, 0) << where << ": " << step.what;

                    const pixels::IntRect changed = kept.changed();
                    if (whenRepeated ? step.onlyCameraOnceRepeated : step.onlyCamera)
                        EXPECT_LT(changed.width * changed.height, 540 * 960 / 2) << where << ": " << step.what;
                    else
                        EXPECT_EQ(changed, (pixels::IntRect{0, 0, 540, 960})) << where << ": " << step.what;
                    int outside = 0;
                    if (i > 0)
                        for (int y = 0; y < 960; ++y)
                            for (int x = 0; x < 540; ++x) {
                                const bool in = x >= changed.x && x < changed.x + changed.width && y >= changed.y &&
                                                y < changed.y + changed.height;
                                outside += !in && std::memcmp(frame.row(y) + 4 * x, before.row(y) + 4 * x, 4) != 0;
                            }
                    EXPECT_EQ(outside, 0) << where << ": " << step.what;
                }
            }
}

// A picture's version says its pixels are the same: the screen is not read again for a frame in
// which only the camera changed (a still screen behind a live camera costs the camera alone).
TEST(Compositor, AStillScreenIsNotReadAgainWhileOnlyTheCameraChanges) {
    Image screen = solid(600, 400, {40, 160, 90, 255});
    const Image cameraA = solid(160, 90, {0, 0, 255, 255}), cameraB = solid(160, 90, {255, 0, 0, 255});
    FrameScene scene = sceneFor(Layout::screen, FrameStyle::floating, true, screen);
    Compositor kept(2);
    kept.keepLayerUnderCamera(true);
    Image first(540, 960, PixelFormat::bgra8), second(540, 960, PixelFormat::bgra8);
    const ImageView s = screen.view(), a = cameraA.view(), b = cameraB.view();
    kept.compose(scene, &s, &a, 0.5, first, {7, 1});
    // Written over while its version stays 7, as no source ever does: were the screen read
    // again, the frame would show it.
    for (int y = 0; y < screen.height(); ++y) std::memset(screen.row(y), 255, std::size_t(screen.width()) * 4);
    kept.compose(scene, &s, &b, 0.5, second, {7, 2});
    expectNear(at(second, 270, 300), at(first, 270, 300), 0, "the screen card keeps its picture");
    expectNear(at(second, 129, 691), {255, 0, 0, 255}, 1, "the camera shows its new picture");
}

TEST(Compositor, TheTwentySixthShapeEmptiesTheCache) {
    const Image screen = solid(100, 100, {255, 255, 255, 255});
    const ImageView s = screen.view();
    FrameScene scene = sceneFor(Layout::screen, FrameStyle::floating, false, screen);
    Compositor c(2);
    Image frame(540, 960, PixelFormat::bgra8);
    for (int i = 0; i < 25; ++i) {
        scene.slots.screen = Rect{56.0 + i, 210, 400, 500};
        c.compose(scene, &s, nullptr, 0.5, frame);
    }
    EXPECT_EQ(c.cachedShapes(), 25u);
    c.compose(scene, &s, nullptr, 0.5, frame);  // same as the last: kept
    EXPECT_EQ(c.cachedShapes(), 25u);
    scene.slots.screen = Rect{10, 10, 400, 500};
    c.compose(scene, &s, nullptr, 0.5, frame);
    EXPECT_EQ(c.cachedShapes(), 1u);
}

}  // namespace
}  // namespace tavo::app
