#include "engine/promo/studio/studio_look.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../../director/take_builder.h"
#include "engine/promo/film/film_chrome.h"
#include "engine/promo/film/film_grain.h"
#include "engine/promo/studio/studio_end_card.h"
#include "platform/drawing/chrome_kit.h"
#include "platform/image/picture_file.h"

namespace tavo {
namespace {

using Promo::Studio;
namespace Chrome = Drawing::Chrome;

bool same(const Image& a, const Image& b) {
    return a.width() == b.width() && a.height() == b.height() &&
           std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.stride() * a.height())) == 0;
}

// A talk of 10 s from 2.1 s: three caption lines (the second too wide for one row) and three
// notes, the last two overlapping.
Promo::Script script() {
    Promo::Script s;
    s.times = {2.1, 12.1};
    s.talk = 10;
    double t = 2.2;
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"pour", "the", "champagne"},
             {"extraordinarily", "comprehensive", "transcription", "capabilities", "everywhere"},
             {"done"}}) {
        Promo::Script::Line line;
        for (const std::string& w : words) line.words.push_back({w, t, t + 0.4}), t += 0.5;
        s.lines.push_back(line);
    }
    s.faceTops = {0.5, 0.42, std::nullopt};
    s.notes.push_back({4.0, 7.0, Callout{1, "Cuts itself", "Every pause gone.", "wand.and.stars"}});
    s.notes.push_back({8.0, 10.5, Callout{2, "Short", "One line.", "sparkles"}});
    s.notes.push_back({9.0, 11.0, Callout{3, std::string(90, 'W'), "One line.", "sparkles"}});
    return s;
}

Brand brand() {
    return Brand{"Tavo",   "Talk once.",          "Get it",     "small print", "tavo",      "3a7bd5",
                 "0b2a66", std::string("studio"), std::nullopt, std::nullopt,  std::nullopt};
}

PromoCopy copy(std::vector<std::string> headline = {"Line one", "line two"}) {
    PromoCopy c;
    c.headline = std::move(headline);
    return c;
}

Studio& studio() {
    static Studio s(script(), copy(), brand());
    return s;
}

Image clip() {
    return Chrome::canvas(108, 192, [](Chrome::Painter& p, double w, double h) {
        p.vertical({0, 0, w, h}, {{0, Chrome::rgb(0x806040)}, {1, Chrome::rgb(0x204060)}});
    });
}

TEST(StudioTimeline, CardOpensStandsAndClosesOnTheTalkTimes) {
    const Studio& s = studio();  // S 2.1, E 12.1
    struct Case {
        double t, open, close, chrome;
    };
    for (const Case& c : {Case{0, 0, 0, 0}, Case{1.65, 0, 0, 0}, Case{1.975, 0.5, 0, 0.5}, Case{2.3, 1, 0, 1},
                          Case{12.15, 1, 0, 1}, Case{12.7, 1, 0.5, 0.5}, Case{13.25, 1, 1, 0}}) {
        EXPECT_NEAR(s.opened(c.t), c.open, 1e-9) << c.t;
        EXPECT_NEAR(s.closed(c.t), c.close, 1e-9) << c.t;
        EXPECT_NEAR(s.chromeOpacity(c.t), c.chrome, 1e-9) << c.t;
    }
    // Invisible before 0.25 s, small on the title card, full from S + 0.2.
    EXPECT_EQ(s.card(0.2)->opacity, 0);
    const auto small = s.card(1.0);
    EXPECT_NEAR(small->opacity, 1, 1e-9);
    EXPECT_NEAR(small->rect.x, 352, 1e-9);
    EXPECT_NEAR(small->rect.y, 1060, 1e-9);
    EXPECT_NEAR(small->rect.w, 376, 1e-9);
    EXPECT_NEAR(small->rect.h, 668.4, 1e-9);
    const auto full = s.card(2.3);
    EXPECT_NEAR(full->rect.x, 70, 1e-9);
    EXPECT_NEAR(full->rect.y, 150, 1e-9);
    EXPECT_NEAR(full->rect.w, 940, 1e-9);
    EXPECT_NEAR(full->rect.h, 1671, 1e-9);
    // Halfway through the close: 94 % about the full card's centre, half faded.
    const auto closing = s.card(12.7);
    EXPECT_NEAR(closing->rect.w, 0.94 * 940, 1e-9);
    EXPECT_NEAR(closing->rect.x + closing->rect.w / 2, 540, 1e-9);
    EXPECT_NEAR(closing->rect.y + closing->rect.h / 2, 150 + 1671 / 2.0, 1e-9);
    EXPECT_NEAR(closing->opacity, 0.5, 1e-9);
    // From E + 1.15 the card, its shadow, the strip and the clock are gone.
    EXPECT_FALSE(s.card(13.25));
    EXPECT_FALSE(s.card(20));
}

TEST(StudioTimeline, HeadlineFadesInRisesAndLeavesAsTheCardOpens) {
    const Studio& s = studio();
    EXPECT_EQ(s.headlineAt(0.1)->opacity, 0);
    const auto settled = s.headlineAt(1.0);
    ASSERT_TRUE(settled);
    EXPECT_NEAR(settled->opacity, 1, 1e-9);
    EXPECT_NEAR(settled->rect.y, 1060 - 60 - settled->rect.h, 1e-9);
    EXPECT_NEAR(settled->rect.x, (1080 - settled->rect.w) / 2, 1e-9);
    EXPECT_NEAR(s.headlineAt(0.15)->rect.y, settled->rect.y + 26, 1e-9);
    const auto opening = s.headlineAt(1.975);  // open 0.5
    EXPECT_NEAR(opening->rect.y, settled->rect.y - 30, 1e-9);
    EXPECT_NEAR(opening->opacity, 0.5, 1e-9);
    EXPECT_FALSE(s.headlineAt(2.3));
    // No headline lines: never drawn.
    const Studio bare(script(), copy({}), brand());
    for (double t : {0.0, 0.5, 1.0, 1.9}) EXPECT_FALSE(bare.headlineAt(t)) << t;
}

TEST(StudioTimeline, ClockCountsWholeSecondsOfTalk) {
    Promo::Script sc = script();
    sc.talk = 89.5;  // rounds to 90
    const Studio s(sc, copy(), brand());
    EXPECT_EQ(s.clockText(2.1 + 75.6), "01:15 / 01:30");
    EXPECT_EQ(s.clockText(1.0), "00:00 / 01:30");
    EXPECT_EQ(s.clockText(2.1 + 59.999), "00:59 / 01:30");
    sc.talk = 89.49;
    EXPECT_EQ(Studio(sc, copy(), brand()).clockText(2.1 + 60), "01:00 / 01:29");
}

TEST(StudioTimeline, CaptionsFollowTheFaceAndNotesRiseIn) {
    const Studio& s = studio();
    EXPECT_NEAR(s.captionCentre(0), 921.5, 1e-9);  // face top 0.5
    EXPECT_NEAR(s.captionCentre(1), 1440, 1e-9);   // 0.42 is not below it
    EXPECT_NEAR(s.captionCentre(2), 1440, 1e-9);   // no face
    EXPECT_NEAR(s.captionCentre(7), 1440, 1e-9);   // no entry
    EXPECT_FALSE(s.noteAt(0, 3.99));
    EXPECT_FALSE(s.noteAt(0, 7.0));
    struct Case {
        double t, y, opacity;
    };
    for (const Case& c : {Case{4.0, 212, 0}, Case{4.175, 194 + 18 * std::pow(1 - 0.175 / 0.45, 3), 0.5},
                          Case{4.45, 194, 1}, Case{6.8, 194, 0.5}}) {
        const auto p = s.noteAt(0, c.t);
        ASSERT_TRUE(p) << c.t;
        EXPECT_EQ(p->rect.x, 106);
        EXPECT_NEAR(p->rect.y, c.y, 1e-9) << c.t;
        EXPECT_NEAR(p->opacity, c.opacity, 1e-9) << c.t;
    }
    // Overlapping notes are both shown.
    EXPECT_TRUE(s.noteAt(1, 9.5) && s.noteAt(2, 9.5));
}

// The share of a picture's visible pixels in a column range that are champagne (warm: red well
// above blue).
double warmShare(const Image& pic, int x0, int x1) {
    int warm = 0, lit = 0;
    for (int y = 0; y < pic.height(); ++y)
        for (int x = x0; x < x1; ++x) {
            const std::uint8_t* p = pic.row(y) + 4 * x;
            if (p[3] < 200) continue;
            ++lit;
            warm += p[2] > p[0] + 40;
        }
    return lit ? double(warm) / lit : 0;
}

TEST(StudioCaptions, TheSpokenWordIsLitAndLongLinesTakeTwoRows) {
    Studio& s = studio();
    const Image& first = s.captionImage(0, 0);
    EXPECT_EQ(first.width(), 1080);
    EXPECT_EQ(first.height(), 118);
    EXPECT_EQ(s.captionImage(1, 2).height(), 196);
    EXPECT_EQ(s.captionImage(2, 0).height(), 118);
    // Where the three words of line 0 lie: measured alone, 16 px apart, centred.
    const Drawing::TextStyle font{Chrome::uiFont(60, 600), {1, 1, 1, 1}, 0};
    std::vector<double> w;
    for (const char* word : {"pour", "the", "champagne"}) w.push_back(Drawing::measureLine(word, font).width);
    const double left = (1080 - (w[0] + w[1] + w[2] + 32)) / 2;
    const int pour[2] = {int(left) + 2, int(left + w[0]) - 2};
    const int the[2] = {int(left + w[0] + 16) + 2, int(left + w[0] + 16 + w[1]) - 2};
    const int champagne[2] = {int(left + w[0] + w[1] + 32) + 2, int(left + w[0] + w[1] + 32 + w[2]) - 2};
    // "pour" lit: it is champagne and the others are not; "champagne" lit: the reverse.
    EXPECT_GT(warmShare(first, pour[0], pour[1]), 0.9);
    EXPECT_EQ(warmShare(first, the[0], champagne[1]), 0);
    const Image& last = s.captionImage(0, 2);
    EXPECT_EQ(warmShare(last, pour[0], the[1]), 0);
    EXPECT_GT(warmShare(last, champagne[0], champagne[1]), 0.9);
    // Words to come are dimmer than words spoken: "the" before and after its turn.
    const auto brightest = [](const Image& pic, int x0, int x1) {
        int best = 0;
        for (int y = 0; y < pic.height(); ++y)
            for (int x = x0; x < x1; ++x) best = std::max<int>(best, pic.row(y)[4 * x + 1]);
        return best;
    };
    EXPECT_LT(brightest(first, the[0], the[1]), brightest(last, the[0], the[1]) - 40);
    // Cached by line and word: the same picture object, drawn once.
    EXPECT_EQ(&s.captionImage(0, 0), &first);
    EXPECT_NE(&s.captionImage(0, 1), &first);
}

TEST(StudioCards, NotificationCardsGrowWithTheirTextAndShrinkLongTitles) {
    Studio& s = studio();
    const Image& card = s.noteCard(1);
    EXPECT_EQ(card.width(), 640);
    EXPECT_EQ(&s.noteCard(1), &card);
    // A title too long for 580 px is set smaller (never wrapped): the card is lower.
    const Image& longTitle = s.noteCard(2);
    EXPECT_LT(longTitle.height(), card.height());
    EXPECT_GT(longTitle.height(), 74);
    // Rounded corners are clear; the middle is ink at 0.82, premultiplied.
    EXPECT_EQ(card.row(1)[3], 0);
    const std::uint8_t* mid = card.row(card.height() / 2) + 4 * 600;
    EXPECT_NEAR(mid[3], 209, 1);
    EXPECT_NEAR(mid[2], 8, 1);
    // Clock labels are cached by their text.
    EXPECT_EQ(&s.timeLabel("00:01 / 00:10"), &s.timeLabel("00:01 / 00:10"));
    EXPECT_NE(&s.timeLabel("00:01 / 00:10"), &s.timeLabel("00:02 / 00:10"));
    // Its digits are all one width, so the counting clock does not jitter.
    EXPECT_EQ(s.timeLabel("11:11 / 11:11").width(), s.timeLabel("00:00 / 00:00").width());
    const Drawing::TextStyle proportional{Chrome::uiFont(22, 500), {1, 1, 1, 1}, 3.96};
    EXPECT_LT(Drawing::measureLine("11:11 / 11:11", proportional).width,
              Drawing::measureLine("00:00 / 00:00", proportional).width - 4);
}

// Four kept lines each with a callout, over a talk with room for two cards: the cards count the
// two the film shows, never the four lines or callouts ("01 / 04" on a film of two cards).
TEST(StudioCards, CardsCountTheCardsTheFilmShows) {
    test::TakeBuilder b;
    for (int i = 0; i < 5; ++i) b.phrase(2.0 * i, 2.0 * i + 2, "words of phrase " + std::to_string(i));
    Edit edit;
    edit.duration = 10;
    edit.fps = 30;
    edit.voice = edit.picture = {Clip{{0, 10}, 0, 1}};
    edit.style = "promo";
    PromoCopy c = copy();
    for (int i = 0; i < 4; ++i) c.callouts.push_back({i, "Line " + std::to_string(i), "A card.", "sparkles"});
    const Promo::Script sc(edit, b.take, c, Plan{});
    ASSERT_EQ(sc.notes.size(), 2u);
    Studio s(sc, c, brand());
    EXPECT_EQ(s.noteCounter(0), "01  /  02");
    EXPECT_EQ(s.noteCounter(1), "02  /  02");
    EXPECT_GT(s.noteCard(1).height(), 74);
}

TEST(StudioRender, TwoRendersOfTheSameTimesAreIdenticalAndGrainMoves) {
    Studio other(script(), copy(), brand());
    const Image video = clip();
    const ImageView v = video.view();
    Image a, b;
    for (double t : {0.5, 1.9, 3.0, 4.2, 9.5, 12.0, 12.5, 13.0, 14.0, 16.0}) {
        studio().frame(t, &v, a);
        other.frame(t, &v, b);
        ASSERT_EQ(a.width(), 1080);
        ASSERT_EQ(a.height(), 1920);
        EXPECT_TRUE(same(a, b)) << t;
    }
    // Out of order and again: the same time gives the same picture.
    studio().frame(16.0, &v, b);
    EXPECT_TRUE(same(a, b));
    // Once the end card has settled only the grain changes, every 1/30 s.
    studio().frame(16.0 + 1 / 30.0, &v, b);
    EXPECT_FALSE(same(a, b));
    studio().frame(16.0 + 0.01, &v, b);
    EXPECT_TRUE(same(a, b));
}

// A second drawing thread's look shares the pictures the first one drew when it was made, and
// draws, at the same time as the first, what a look of its own draws.
TEST(StudioRender, ASiblingSharesThePreparedPicturesAndDrawsTheSameFrames) {
    Studio first(script(), copy(), brand());
    const Studio sibling0(first, Studio::Sibling{});
    EXPECT_EQ(&sibling0.endCard(), &first.endCard());
    Studio sibling(first, Studio::Sibling{});
    const Image video = clip();
    const ImageView v = video.view();
    const std::vector<double> times = {0.5, 2.0, 3.0, 4.2, 9.5, 12.5, 13.0, 16.0};
    std::vector<Image> expected(times.size()), byFirst(times.size()), bySibling(times.size());
    for (std::size_t i = 0; i < times.size(); ++i) studio().frame(times[i], &v, expected[i]);
    std::thread other([&] {
        for (std::size_t i = times.size(); i-- > 0;) sibling.frame(times[i], &v, bySibling[i]);
    });
    for (std::size_t i = 0; i < times.size(); ++i) first.frame(times[i], &v, byFirst[i]);
    other.join();
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_TRUE(same(byFirst[i], expected[i])) << times[i];
        EXPECT_TRUE(same(bySibling[i], expected[i])) << times[i];
    }
}

// A look keeps only the caption picture on screen: one let go, as the words of a line are lit in
// turn, is drawn again the same when asked for once more.
TEST(StudioRender, ACaptionPictureLetGoIsDrawnAgainTheSame) {
    Studio look(studio(), Studio::Sibling{});
    const Image video = clip();
    const ImageView v = video.view();
    // The first line's words are lit from 2.2, 2.7 and 3.2; the second line starts at 3.7.
    for (const double t : {2.75, 3.3, 2.75, 2.3, 3.9, 3.3}) {
        Image again, fresh;
        look.frame(t, &v, again);
        Studio(studio(), Studio::Sibling{}).frame(t, &v, fresh);
        EXPECT_TRUE(same(again, fresh)) << t;
    }
}

// The full-frame pictures are kept only for the stretches that show them: the talk's backdrop
// while the card stands, the bare backdrop, the card's shadow and the card itself while it opens
// or closes, none under the end card's floor. One let go is drawn again, the same, when a later
// frame asks for it; every frame is what a fresh look draws.
TEST(StudioRender, BackdropsAreKeptForTheirStretchAloneAndDrawnAgainTheSame) {
    Studio look(script(), copy(), brand());
    const Image video = clip();
    const ImageView v = video.view();
    constexpr std::size_t kBackdrop = 1080 * 1920 * 4, kShadow = 1180 * 1911 * 4, kCard = 940 * 1671 * 4;
    constexpr std::size_t kOpening = kBackdrop + kShadow + kCard;
    struct Case {
        double t;
        std::size_t kept;
    };
    // The talk runs from 2.1 to 12.1: the card stands from 2.3 to 12.15 and is gone at 13.25; the
    // end card's floor is whole from 13.35. Each frame lets go of what the frame before needed
    // and it does not.
    for (const Case& c :
         {Case{1.0, kOpening}, Case{2.2, kOpening}, Case{3.0, kBackdrop}, Case{12.0, kBackdrop}, Case{12.3, kOpening},
          Case{13.3, kBackdrop}, Case{14.0, 0}, Case{3.0, kBackdrop}, Case{12.6, kOpening}}) {
        Image drawn, fresh;
        look.frame(c.t, &v, drawn);
        EXPECT_EQ(look.stretchBytes(), c.kept) << c.t;
        Studio(script(), copy(), brand()).frame(c.t, &v, fresh);
        EXPECT_TRUE(same(drawn, fresh)) << c.t;
    }
}

TEST(StudioRender, WithoutAClipTheCardShowsItsDarkBase) {
    Image out;
    studio().frame(5.5, nullptr, out);
    // The card's middle, clear of the scrims, the note and the caption: (0.04, 0.04, 0.044).
    const std::uint8_t* px = out.row(1100) + 4 * 540;
    EXPECT_NEAR(px[0], 11, 1);
    EXPECT_NEAR(px[1], 10, 1);
    EXPECT_NEAR(px[2], 10, 1);
    EXPECT_EQ(px[3], 255);
    // Every pixel of the canvas is opaque, corners included.
    for (int y = 0; y < out.height(); y += 7)
        for (int x = 0; x < out.width(); x += 3) ASSERT_EQ(out.row(y)[4 * x + 3], 255) << x << "," << y;
}

TEST(StudioGrain, ReproducibleSubtleAndCentred) {
    using Promo::FilmGrain;
    EXPECT_EQ(FilmGrain::frameIndex(0.5 / 30), 1);  // halves away from zero
    EXPECT_EQ(FilmGrain::frameIndex(2.4 / 30), 2);
    EXPECT_EQ(FilmGrain::shift(0).x, 0);
    EXPECT_EQ(FilmGrain::shift(1 / 30.0).x, 137);
    EXPECT_EQ(FilmGrain::shift(1 / 30.0).y, 71);
    EXPECT_EQ(FilmGrain::shift(8 / 30.0).x, 137 * 8 % 997);
    const FilmGrain grain;
    const auto flat = [](int v) {
        Image img(64, 48, PixelFormat::bgra8);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) std::memset(img.row(y) + 4 * x, v, 3), img.row(y)[4 * x + 3] = 255;
        return img;
    };
    Image grey = flat(128), again = flat(128);
    grain.apply(grey, 3.0);
    grain.apply(again, 3.0);
    EXPECT_TRUE(same(grey, again));
    // Laid band by band, as a frame drawn in bands lays it, the grain is the same.
    Image banded = flat(128);
    for (int y = 0; y < 48; y += 5) grain.applyRows(banded, 3.0, y, y + 5);
    EXPECT_TRUE(same(grey, banded));
    double sum = 0;
    int moved = 0, widest = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const int d = grey.row(y)[4 * x] - 128;
            EXPECT_EQ(grey.row(y)[4 * x + 1], grey.row(y)[4 * x]);  // a grey grain
            EXPECT_EQ(grey.row(y)[4 * x + 3], 255);
            sum += d, moved += d != 0, widest = std::max(widest, std::abs(d));
        }
    EXPECT_LE(widest, 3);                        // at most 5 % of a soft-light blend
    EXPECT_GT(moved, 64 * 48 / 4);               // but visible on a good share of pixels
    EXPECT_LT(std::abs(sum / (64 * 48)), 0.15);  // and neither darkening nor lightening
    // Black and white stay as they are.
    Image black = flat(0), white = flat(255);
    grain.apply(black, 3.0);
    grain.apply(white, 3.0);
    EXPECT_TRUE(same(black, flat(0)));
    EXPECT_TRUE(same(white, flat(255)));
}

TEST(StudioEndCard, LayersComeInOneAfterAnother) {
    const Promo::StudioEndCard card(brand());
    using L = Promo::StudioEndCard::Layer;
    Image out(1080, 1920, PixelFormat::bgra8);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) std::memset(out.row(y) + 4 * x, 200, 4);
    const Image base = Image::copyOf(out.view());
    card.draw(0, out);
    EXPECT_TRUE(same(out, base));
    card.draw(0.45, out);
    const std::uint8_t* px = out.row(100) + 4 * 100;
    EXPECT_EQ(px[0], 11);
    EXPECT_EQ(px[2], 10);
    // Settled from 1.8 s: each layer in place and opaque.
    struct Case {
        L layer;
        double y;
    };
    for (const Case& c : {Case{L::icon, 540}, Case{L::wordmark, 900}, Case{L::tagline, 1110}, Case{L::button, 1250},
                          Case{L::footnote, 1400}}) {
        const auto p = card.placed(c.layer, 1.8);
        EXPECT_NEAR(p.y, c.y, 1e-9);
        EXPECT_NEAR(p.scale, 1, 1e-9);
        EXPECT_NEAR(p.opacity, 1, 1e-9);
    }
    EXPECT_EQ(card.placed(L::icon, 1.8).x, 390);
    EXPECT_NEAR(card.placed(L::button, 1.8).x, (1080 - 520) / 2.0, 1e-9);
    // Staggered: at 0.5 s the icon is on its way, the wordmark not yet begun, the rest hidden.
    EXPECT_GT(card.placed(L::icon, 0.5).opacity, 0.5);
    EXPECT_NEAR(card.placed(L::icon, 0.2).scale, 0.92, 1e-9);
    EXPECT_NEAR(card.placed(L::icon, 0.2).y, 570, 1e-9);
    EXPECT_EQ(card.placed(L::wordmark, 0.5).opacity, 0);
    EXPECT_NEAR(card.placed(L::wordmark, 0.5).y, 922, 1e-9);
    EXPECT_EQ(card.placed(L::footnote, 1.25).opacity, 0);
    EXPECT_EQ(card.icon.width(), 300);
    EXPECT_EQ(card.button.width(), 520);
    EXPECT_EQ(card.button.height(), 116);
}

TEST(StudioEndCard, BrandIconFileIsStretchedAndABadOneFallsBack) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tavo-studio-icon-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    // 512 × 256: red on the left half, blue on the right.
    const Image wide = Chrome::canvas(512, 256, [](Chrome::Painter& p, double, double) {
        p.fillRect({0, 0, 256, 256}, {1, 0, 0, 1});
        p.fillRect({256, 0, 256, 256}, {0, 0, 1, 1});
    });
    writePNG(wide.view(), dir / "wide.png");
    Brand b = brand();
    b.icon = (dir / "wide.png").string();
    const Promo::StudioEndCard card(b);
    ASSERT_EQ(card.icon.width(), 300);
    ASSERT_EQ(card.icon.height(), 300);
    EXPECT_EQ(card.icon.row(2)[4 * 75 + 2], 255);     // red up to the top edge: stretched, not fitted
    EXPECT_EQ(card.icon.row(297)[4 * 225 + 0], 255);  // blue down to the bottom
    const Image drawn = Promo::FilmChrome::brandIcon(b, 300);
    for (const char* name : {"missing.png", "text.png"}) {
        if (std::string(name) == "text.png") std::ofstream(dir / name) << "not a picture";
        b.icon = (dir / name).string();
        EXPECT_TRUE(same(Promo::StudioEndCard(b).icon, drawn)) << name;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavo
