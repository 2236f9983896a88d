#include "engine/promo/film/film_look.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/model/symbol_names.h"
#include "engine/promo/film/film_chrome.h"
#include "engine/promo/film/film_end_card.h"
#include "platform/drawing/chrome_kit.h"
#include "platform/image/picture_file.h"

namespace tavo {
namespace {

using Promo::Film;
namespace Chrome = Drawing::Chrome;

// A talk of 10 s from 2.1 s with three caption lines and two notes.
Promo::Script script() {
    Promo::Script s;
    s.times = {2.1, 12.1};
    s.talk = 10;
    double t = 2.2;
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"short", "line", "here"},
             {"extraordinarily", "comprehensive", "transcription", "capabilities", "everywhere"},
             {"done"}}) {
        Promo::Script::Line line;
        for (const std::string& w : words) line.words.push_back({w, t, t + 0.4}), t += 0.5;
        s.lines.push_back(line);
    }
    s.faceTops = {0.5, 0.2, std::nullopt};
    s.notes.push_back({4.0, 7.0, Callout{1, "Cuts itself", "Every pause gone.", "wand.and.stars"}});
    s.notes.push_back({8.0, 10.5, Callout{2, "Unknown icon", "Falls back to purple.", "no.such.symbol"}});
    return s;
}

Brand brand() {
    return Brand{"Tavo",   "Talk once.", "Get it",     "Small print", "tavo",      "3a7bd5",
                 "0b2a66", std::nullopt, std::nullopt, std::nullopt,  std::nullopt};
}

PromoCopy copy() {
    PromoCopy c;
    c.headline = {"Line one", "line two"};
    c.windowTitle = "A window";
    return c;
}

Film& film() {
    static Film f(script(), copy(), brand(), {0, 23, 36});
    return f;
}

Image clip() {
    return Chrome::canvas(108, 192, [](Chrome::Painter& p, double w, double h) {
        p.vertical({0, 0, w, h}, {{0, Chrome::rgb(0x806040)}, {1, Chrome::rgb(0x204060)}});
    });
}

TEST(FilmTimeline, PhasesFollowTheTalkStartAndEnd) {
    const Film& f = film();  // S 2.1, E 12.1
    struct Case {
        double t, open, dock;
    };
    for (const Case& c :
         {Case{0, 0, 1}, Case{1.65, 0, 1}, Case{1.975, 0.5, 1}, Case{2.3, 1, 1}, Case{11.49, 1, 1}, Case{11.5, 1, 1},
          Case{11.725, 1, 0.125}, Case{11.95, 1, 0}, Case{13.2, 1, 0}, Case{13.5, 1, 0.125}, Case{13.7, 1, 1}}) {
        EXPECT_NEAR(f.opened(c.t), c.open, 1e-9) << c.t;
        EXPECT_NEAR(f.dockHidden(c.t), c.dock, 1e-9) << c.t;
    }
    // Before 0.25 s the small window is invisible; from S + 0.2 it stands on the full window.
    EXPECT_EQ(f.window(0.2).opacity, 0);
    EXPECT_EQ(f.window(1).rect.x, Film::kSmall.x);
    const Film::Placed full = f.window(2.3);
    EXPECT_EQ(full.opacity, 1);
    EXPECT_NEAR(full.rect.x, 70, 1e-9);
    EXPECT_NEAR(full.rect.y, 82, 1e-9);
    EXPECT_NEAR(full.rect.w, 940, 1e-9);
    EXPECT_NEAR(full.rect.h, 1781, 1e-9);
}

TEST(FilmTimeline, NotificationCardsSlideInAndFadeOut) {
    const Film& f = film();  // note 0 from 4 to 7
    EXPECT_FALSE(f.noteAt(0, 3.99));
    EXPECT_FALSE(f.noteAt(0, 7.0));
    struct Case {
        double t, x, opacity;
    };
    for (const Case& c : {Case{4.0, 506, 0}, Case{4.15, 466 + 40 * std::pow(1 - 0.15 / 0.35, 3), 0.5},
                          Case{4.35, 466, 1}, Case{6.8, 466, 0.5}}) {
        const auto p = f.noteAt(0, c.t);
        ASSERT_TRUE(p) << c.t;
        EXPECT_NEAR(p->rect.x, c.x, 1e-9) << c.t;
        EXPECT_EQ(p->rect.y, 168);
        EXPECT_NEAR(p->opacity, c.opacity, 1e-9) << c.t;
    }
}

TEST(FilmTimeline, WarpStartsInPlaceAndEndsInTheDock) {
    const Film& f = film();
    const auto start = f.warpStrips(0);
    ASSERT_EQ(start.size(), 260u);
    for (const Film::Strip& s : start) {
        EXPECT_NEAR(s.y, 82 + 1781.0 * s.index / 260, 1e-9);
        EXPECT_NEAR(s.left, 70, 1e-9);
        EXPECT_NEAR(s.right, 1010, 1e-9);
    }
    // At the end every row lies in the dock's brand rectangle (the top row exactly on its top).
    const auto end = f.warpStrips(1);
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(end.front().index, 0);
    EXPECT_NEAR(end.front().y, 1833.92, 1e-9);
    for (const Film::Strip& s : end) {
        EXPECT_NEAR(s.left, 417, 1e-6);
        EXPECT_NEAR(s.right, 533, 1e-6);
    }
    // Halfway the lower rows have travelled further than the upper ones and the bottom narrowed.
    const auto mid = f.warpStrips(0.6);
    EXPECT_GT(mid.back().y - (82 + 1781.0 * mid.back().index / 260), mid.front().y - 82);
    EXPECT_GT(mid.back().left, mid.front().left);
    EXPECT_EQ(f.warpOpacity(0.9), 1);
    EXPECT_NEAR(f.warpOpacity(0.95), 0.5, 1e-9);
    EXPECT_EQ(f.warpOpacity(1), 0);
}

TEST(FilmCaptions, CentreFollowsTheFaceAndLongLinesTakeTwoRows) {
    Film& f = film();
    EXPECT_NEAR(f.captionCentre(0), 899.5, 1e-9);  // face top 0.5
    EXPECT_NEAR(f.captionCentre(1), 1330, 1e-9);   // face top 0.2
    EXPECT_NEAR(f.captionCentre(2), 1330, 1e-9);   // none
    EXPECT_EQ(f.captionImage(0, 0).height(), 126);
    EXPECT_EQ(f.captionImage(1, 2).height(), 212);
    EXPECT_EQ(f.captionImage(0, 0).width(), 1080);
    // The same line with another word active is another picture.
    EXPECT_NE(std::memcmp(f.captionImage(0, 0).data(), f.captionImage(0, 1).data(),
                          static_cast<std::size_t>(f.captionImage(0, 0).stride() * 126)),
              0);
}

TEST(FilmCards, NoteCardsAndClockLabels) {
    Film& f = film();
    const Image& known = f.noteCard(0);
    EXPECT_EQ(known.width(), 580);
    EXPECT_EQ(known.height(), 132);
    // The unknown symbol gets the purple tile: its icon's middle-left pixel is violet.
    const Image& unknown = f.noteCard(1);
    const std::uint8_t* px = unknown.row(66) + 4 * 30;
    EXPECT_GT(px[0], px[1]);  // blue over green
    EXPECT_GT(px[2], px[1]);  // red over green
    EXPECT_NE(&f.timeLabel("0:25"), &f.timeLabel("-0:25"));
    EXPECT_EQ(&f.timeLabel("0:25"), &f.timeLabel("0:25"));
}

TEST(FilmRender, TwoRendersOfTheSameInputAreIdentical) {
    Film other(script(), copy(), brand(), {0, 23, 36});
    const Image video = clip();
    const ImageView v = video.view();
    Image a, b;
    for (double t : {0.5, 1.9, 3.0, 4.1, 9.0, 12.0, 12.5, 13.3, 14.5}) {
        film().frame(t, &v, a);
        other.frame(t, &v, b);
        ASSERT_EQ(a.width(), 1080);
        ASSERT_EQ(a.height(), 1920);
        EXPECT_EQ(std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.stride() * a.height())), 0) << t;
    }
    // Without a clip frame the content area is black.
    film().frame(5.5, nullptr, a);
    const std::uint8_t* mid = a.row(900) + 4 * 540;
    EXPECT_EQ(mid[0] + mid[1] + mid[2], 0);
    EXPECT_EQ(mid[3], 255);
}

// A second drawing thread's look, sharing the pictures the first drew when it was made, draws at
// the same time as the first what a look of its own draws.
TEST(FilmRender, ASiblingDrawsTheSameFramesBesideItsOriginal) {
    Film first(script(), copy(), brand(), {0, 23, 36});
    Film sibling(first, Film::Sibling{});
    const Image video = clip();
    const ImageView v = video.view();
    const std::vector<double> times = {0.5, 2.0, 3.0, 4.1, 9.0, 12.5, 13.3, 14.5};
    std::vector<Image> expected(times.size()), byFirst(times.size()), bySibling(times.size());
    for (std::size_t i = 0; i < times.size(); ++i) film().frame(times[i], &v, expected[i]);
    std::thread other([&] {
        for (std::size_t i = times.size(); i-- > 0;) sibling.frame(times[i], &v, bySibling[i]);
    });
    for (std::size_t i = 0; i < times.size(); ++i) first.frame(times[i], &v, byFirst[i]);
    other.join();
    const auto bytes = static_cast<std::size_t>(expected[0].stride() * expected[0].height());
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ(std::memcmp(byFirst[i].data(), expected[i].data(), bytes), 0) << times[i];
        EXPECT_EQ(std::memcmp(bySibling[i].data(), expected[i].data(), bytes), 0) << times[i];
    }
}

// A look keeps only the caption picture on screen: one let go, as the words of a line are lit in
// turn, is drawn again the same when asked for once more.
TEST(FilmRender, ACaptionPictureLetGoIsDrawnAgainTheSame) {
    Film look(film(), Film::Sibling{});
    const Image video = clip();
    const ImageView v = video.view();
    // The first line's words are lit from 2.2, 2.7 and 3.2; the second line starts at 3.7.
    for (const double t : {2.75, 3.3, 2.75, 2.3, 3.9, 3.3}) {
        Image again, fresh;
        look.frame(t, &v, again);
        Film(film(), Film::Sibling{}).frame(t, &v, fresh);
        EXPECT_EQ(again.stride() * again.height(), fresh.stride() * fresh.height());
        EXPECT_EQ(std::memcmp(again.data(), fresh.data(), static_cast<std::size_t>(fresh.stride() * fresh.height())), 0)
            << t;
    }
}

TEST(FilmEndCard, FadesInOverTheScene) {
    const Promo::FilmEndCard card(brand());
    Image out(1080, 1920, PixelFormat::bgra8);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) out.row(y)[4 * x + 3] = 255;  // opaque black
    Image before = Image::copyOf(out.view());
    card.draw(0, out);
    EXPECT_EQ(std::memcmp(out.data(), before.data(), static_cast<std::size_t>(out.stride() * out.height())), 0);
    card.draw(0.45, out);
    EXPECT_GT(out.row(100)[4 * 540], 240);  // the light floor covers the scene
    EXPECT_EQ(Promo::FilmEndCard::buttonPulse(1.6), 1);
    for (double t = 1.6; t < 10; t += 0.1) {
        EXPECT_LE(Promo::FilmEndCard::buttonPulse(t), 1.018 + 1e-12);
        EXPECT_GE(Promo::FilmEndCard::buttonPulse(t), 0.982 - 1e-12);
    }
    EXPECT_EQ(card.icon.width(), 300);
    EXPECT_EQ(card.button.width(), 560);
}

// The icon pops in scaled by 0.85 + 0.15 s with its top-left corner held at (390, 560 + dy): it
// grows from that corner, not from its centre. A plain red icon over the light floor shows
// where it lands.
TEST(FilmEndCard, TheIconGrowsFromItsTopLeftCorner) {
    Promo::FilmEndCard card(brand());
    card.icon = Chrome::canvas(300, 300, [](Chrome::Painter& p, double w, double h) {
        p.vertical({0, 0, w, h}, {{0, Chrome::rgb(0xff0000)}, {1, Chrome::rgb(0xff0000)}});
    });
    card.reflection = Image(300, 300, PixelFormat::bgra8);  // clear
    for (const double t : {0.3, 0.4, 0.6, 0.85, 2.0}) {
        const double q = std::clamp((t - 0.25) / 0.6, 0.0, 1.0), u = q - 1;
        const double s = 1 + 2.3 * u * u * u + 1.3 * u * u;
        const double scale = 0.85 + 0.15 * s, top = 560 + 50 * (1 - s);
        Image out(1080, 1920, PixelFormat::bgra8);
        card.draw(t, out);
        // The icon's box: the pixels where red stands well above green.
        int x0 = 1080, x1 = -1, y0 = 1920, y1 = -1;
        for (int y = 400; y < 950; ++y)
            for (int x = 300; x < 780; ++x) {
                const std::uint8_t* px = out.row(y) + 4 * x;  // BGRA
                if (px[2] > px[1] + 30)
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        SCOPED_TRACE(t);
        ASSERT_GE(x1, 0);
        EXPECT_NEAR(x0, 390, 1.0);
        EXPECT_NEAR(y0, top, 1.0);
        EXPECT_NEAR(x1 + 1, 390 + 300 * scale, 1.0);
        EXPECT_NEAR(y1 + 1, top + 300 * scale, 1.0);
    }
}

TEST(FilmChrome, ClockBrandColoursAndFitting) {
    using Promo::FilmChrome::clockText;
    EXPECT_EQ(clockText({0, 23, 36}), "Sun 11:36 PM");
    EXPECT_EQ(clockText({1, 0, 5}), "Mon 12:05 AM");
    EXPECT_EQ(clockText({6, 12, 0}), "Sat 12:00 PM");
    struct Case {
        const char* text;
        std::optional<unsigned> rgb;
    };
    for (const Case& c : {Case{"3a3a3e", 0x3a3a3e}, Case{"+3a3a3e", 0x3a3a3e}, Case{"ff336699", 0x336699},
                          Case{"#3a3a3e", std::nullopt}, Case{"", std::nullopt}, Case{"1ffffffff", std::nullopt},
                          Case{"-1", std::nullopt}, Case{"-0", 0}, Case{"3a 3a", std::nullopt}}) {
        const auto got = Promo::FilmChrome::hexColor(c.text);
        ASSERT_EQ(got.has_value(), c.rgb.has_value()) << c.text;
        if (got) {
            EXPECT_NEAR(got->r * 255, (*c.rgb >> 16) & 0xFF, 1e-9) << c.text;
            EXPECT_NEAR(got->b * 255, *c.rgb & 0xFF, 1e-9) << c.text;
        }
    }
    const std::string wide(200, 'W');
    EXPECT_EQ(Promo::FilmChrome::fit("Short", Chrome::uiFont(24), {}, 680).font.size, 24);
    EXPECT_EQ(Promo::FilmChrome::fit(wide, Chrome::uiFont(24), {}, 680).font.size, 14);
    EXPECT_EQ(Promo::FilmChrome::fit(wide, Chrome::uiFont(12), {}, 680).font.size, 12);
    const Drawing::TextStyle mid =
        Promo::FilmChrome::fit("The quick brown fox jumps over it", Chrome::uiFont(40), {}, 500);
    EXPECT_LE(Drawing::measureLine("The quick brown fox jumps over it", mid).width, 500);
    mid.font.size < 40 ? void() : ADD_FAILURE();
}

TEST(ChromeKit, SymbolsTilesAndBoundedPictures) {
    const auto tile = [](const std::optional<std::string>& s) {
        return Chrome::iconTile(116, Chrome::rgb(0x7CC2FF), Chrome::rgb(0x1560C9), s);
    };
    const auto same = [](const Image& a, const Image& b) {
        return std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.stride() * a.height())) == 0;
    };
    EXPECT_TRUE(same(tile(std::nullopt), tile(std::string("tavo"))));
    EXPECT_FALSE(Chrome::hasSymbol("no.such.symbol"));
    EXPECT_TRUE(same(tile(std::string("no.such.symbol")), tile(std::string("another.unknown"))));
    for (const char* name : {"folder", "wireless", "search", "sparkle", "laptop"}) {
        EXPECT_TRUE(Chrome::hasSymbol(name)) << name;
        EXPECT_FALSE(same(tile(std::string(name)), tile(std::string("no.such.symbol")))) << name;
    }
    // A text too long for any picture is cut to the largest side instead of failing or growing.
    const Image longLine = Chrome::label(std::string(3000, 'W'), {Chrome::uiFont(62, 700), {1, 1, 1, 1}, 0}, 4);
    EXPECT_EQ(longLine.width(), Chrome::kMaxSide);
    EXPECT_THROW(Chrome::canvas(0, 10, [](Chrome::Painter&, double, double) {}), Drawing::DrawingError);
    EXPECT_THROW(Chrome::canvas(10, 1e9, [](Chrome::Painter&, double, double) {}), Drawing::DrawingError);
    EXPECT_THROW(Chrome::canvas(NAN, 10, [](Chrome::Painter&, double, double) {}), Drawing::DrawingError);
    // The label of a 4-px pad: the canvas is the text's size plus 8, rounded up.
    const Drawing::TextStyle style{Chrome::uiFont(21), {0, 0, 0, 1}, 0};
    const Drawing::TextSize size = Drawing::measureLine("0:25", style);
    const Image l = Chrome::label("0:25", style, 4);
    EXPECT_EQ(l.width(), static_cast<int>(std::ceil(size.width + 8)));
    EXPECT_EQ(l.height(), static_cast<int>(std::ceil(size.height + 8)));
}

}  // namespace
}  // namespace tavo

namespace tavo {
namespace {

// Brand themes and promo copy keep the symbol names they were written with; the kit draws by
// its own keys. Every name the model may answer with draws a glyph, "tavo" stays the mark, and
// neither an unknown name nor a bare icon key draws anything, as before.
TEST(FilmChrome, StoredSymbolNamesDrawTheirGlyphs) {
    for (const auto& entry : symbol_names::callouts())
        EXPECT_TRUE(Chrome::hasSymbol(symbol_names::iconKey(entry.first))) << entry.first;
    struct Case {
        const char* stored;
        const char* key;
    };
    for (const Case& c :
         {Case{"bolt.fill", "lightning"}, Case{"folder.fill", "folder"}, Case{"folder", "folder-outline"},
          Case{"camera", "camera-outline"}, Case{"camera.fill", "camera"}, Case{"tavo", "tavo"}, Case{"lightning", ""},
          Case{"rocket", ""}, Case{"", ""}})
        EXPECT_EQ(symbol_names::iconKey(c.stored), c.key) << c.stored;
}

TEST(FilmChrome, BrandIconFilesAreCheckedBeforeUse) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tavo-film-icon-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    Brand b = brand();
    const Image drawn = Promo::FilmChrome::brandIcon(b, 64);
    const auto sameAsDrawn = [&](const Image& img) {
        return img.width() == drawn.width() &&
               std::memcmp(img.data(), drawn.data(), static_cast<std::size_t>(img.stride() * img.height())) == 0;
    };
    // A real picture is used, scaled into the tile.
    const Image red = Chrome::canvas(200, 100, [](Chrome::Painter& p, double w, double h) {
        p.fillRect({0, 0, w, h}, {1, 0, 0, 1});
    });
    writePNG(red.view(), dir / "red.png");
    b.icon = (dir / "red.png").string();
    std::string refusal;
    const Image used = Promo::FilmChrome::brandIconPicture(b, 64, &refusal);
    EXPECT_TRUE(refusal.empty());
    EXPECT_EQ(used.width(), 64);
    EXPECT_EQ(used.row(32)[4 * 32 + 2], 255);  // red in the middle
    EXPECT_EQ(used.row(2)[4 * 32 + 3], 0);     // clear above the 2:1 picture
    // Refused: text, a PNG header claiming 5000 px, a missing file.
    std::ofstream(dir / "text.png") << "not a picture";
    std::string big("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x13\x88\0\0\0\x10\x08\x06\0\0\0", 29);
    std::ofstream(dir / "big.png", std::ios::binary) << big;
    for (const char* name : {"text.png", "big.png", "missing.png"}) {
        b.icon = (dir / name).string();
        refusal.clear();
        EXPECT_TRUE(sameAsDrawn(Promo::FilmChrome::brandIconPicture(b, 64, &refusal))) << name;
        EXPECT_NE(refusal.find(name), std::string::npos) << refusal;
    }
    EXPECT_NE(refusal.find("can't be opened"), std::string::npos);
    b.icon = (dir / "big.png").string();
    Promo::FilmChrome::brandIconPicture(b, 64, &refusal);
    EXPECT_NE(refusal.find("larger than 4096"), std::string::npos) << refusal;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavo
