/*
 * Draws headline cards in the film and studio looks and checks them by their pixels: card sizes,
 * which bands of rows hold ink, and whether anything reaches the edges. The helpers find the
 * bounds of the visible pixels, count strongly coloured ones and, when asked through the
 * environment, save the pictures. Heights follow from the number of text rows: 96 per row plus 40
 * for film, 108 per row plus 94 for studio.
 */
#include "engine/promo/copy/headline_cards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/promo/copy/text_stack.h"

namespace tavo {
namespace {

// All four bounds are set together at the first visible pixel, so looking at top alone is enough
// to tell whether there was one.
struct Ink {
    int top = -1, bottom = -1, left = -1, right = -1;  // inclusive bounds of every pixel with alpha
    bool any() const { return top >= 0; }
};

// Looks at the rows from fromRow up to but not including toRow; a negative toRow means down to the
// bottom. The bounds it returns count from the top of the whole picture, not from fromRow.
Ink inkIn(const Image& p, int fromRow = 0, int toRow = -1) {
    Ink ink;
    if (toRow < 0) toRow = p.height();
    for (int y = fromRow; y < toRow; ++y) {
        const std::uint8_t* row = p.row(y);
        for (int x = 0; x < p.width(); ++x) {
            if (row[4 * x + 3] == 0) continue;
            if (!ink.any()) ink = {y, y, x, x};
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
        }
    }
    return ink;
}

// Pixels whose colour is far from grey: a colour emoji drew in colour, not as a grey box.
int colourful(const Image& p) {
    int n = 0;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            const std::uint8_t* px = p.row(y) + 4 * x;
            // Takes the spread between the strongest and weakest channel, so the order of the
            // colour bytes does not matter.
            const int hi = std::max({px[0], px[1], px[2]}), lo = std::min({px[0], px[1], px[2]});
            if (px[3] > 128 && hi - lo > 80) ++n;
        }
    return n;
}

// With TAVO_PROMO_PNGS set, the picture over its look's background as a PPM in that folder,
// for a person to convert and look at.
void keep(const Image& p, const std::string& name, Drawing::Color background) {
    const char* dir = std::getenv("TAVO_PROMO_PNGS");
    if (!dir || !*dir) return;
    std::ofstream out(std::filesystem::path(dir) / (name + ".ppm"), std::ios::binary);
    out << "P6\n" << p.width() << " " << p.height() << "\n255\n";
    const double bg[3] = {background.b * 255, background.g * 255, background.r * 255};
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            const std::uint8_t* px = p.row(y) + 4 * x;
            const double a = px[3] / 255.0;
            char rgb[3];
            // The pixel's colour already includes its alpha, so just the background is scaled: a
            // byte of 100 at alpha 128 over a background of 200 gives 100 + 200 * 127 / 255, about
            // 200. Index 2 - c turns the blue-first bytes into the red-first order of a PPM.
            for (int c = 0; c < 3; ++c) rgb[2 - c] = static_cast<char>(std::lround(px[c] + bg[c] * (1 - a)));
            out.write(rgb, 3);
        }
}

const Drawing::Color kFilmDesk = Drawing::Color::gray(0.96);

TEST(HeadlineCards, NoLinesNoPicture) {
    // Without lines there is no picture at all, even when the studio look has an eyebrow to show.
    EXPECT_TRUE(Promo::makeFilmHeadline({}).empty());
    EXPECT_TRUE(Promo::makeStudioHeadline({}, "new app").empty());
}

TEST(HeadlineCards, TwoShortLinesSitOnTheirPitch) {
    const std::vector<std::string> lines{"Editing took hours.", "So I automated it."};
    const Image film = Promo::makeFilmHeadline(lines);
    ASSERT_EQ(film.width(), 1080);
    ASSERT_EQ(film.height(), 232);
    keep(film, "film-short", kFilmDesk);
    for (int i = 0; i < 2; ++i) {
        // The rows of text are 96 high and start at 10, so the bands are rows 10 to 105 and 106 to
        // 201. Ink from a line that slipped into its neighbour's band would upset the centring or
        // the bounds.
        const Ink ink = inkIn(film, 10 + 96 * i, 10 + 96 * (i + 1));
        ASSERT_TRUE(ink.any()) << i;
        EXPECT_NEAR((ink.left + ink.right) / 2.0, 540, 6) << i;  // centred
        EXPECT_GT(ink.top, 10 + 96 * i) << i;
        EXPECT_LE(ink.bottom, 10 + 96 * (i + 1) - 1) << i;
    }
    const Ink all = inkIn(film);
    EXPECT_GT(all.top, 0);
    EXPECT_LT(all.bottom, film.height() - 30);

    const Image studio = Promo::makeStudioHeadline(lines, "a tavo film");
    ASSERT_EQ(studio.width(), 1080);
    ASSERT_EQ(studio.height(), 310);
    keep(studio, "studio-short", Promo::StudioColors::ink);
    // The eyebrow lives in rows 0 to 39. Rows 40 to 63 must stay empty, and the lines follow in
    // bands of 108 from row 64.
    const Ink eyebrow = inkIn(studio, 0, 40);
    ASSERT_TRUE(eyebrow.any());
    EXPECT_GE(eyebrow.top, 1);
    EXPECT_NEAR((eyebrow.left + eyebrow.right) / 2.0, 540, 6);
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(inkIn(studio, 64 + 108 * i, 64 + 108 * (i + 1)).any()) << i;
    EXPECT_FALSE(inkIn(studio, 40, 64).any());
}

TEST(HeadlineCards, LinesWithoutWordsLeaveTheBareSizes) {
    const Image film = Promo::makeFilmHeadline({"   ", ""});
    // A blank line takes no row, so just the fixed 40 remain. The list is not empty, though, so a
    // picture is still made, unlike with no lines at all.
    ASSERT_EQ(film.height(), 40);
    EXPECT_FALSE(inkIn(film).any());
    const Image studio = Promo::makeStudioHeadline({"   "}, "eyebrow");
    ASSERT_EQ(studio.height(), 94);
    EXPECT_TRUE(inkIn(studio, 0, 40).any());
    EXPECT_FALSE(inkIn(studio, 40, 94).any());
}

TEST(HeadlineCards, LongHeadlinesWrapShrinkAndStayOnTheCard) {
    const std::vector<std::string> lines{"I spent three years recording videos that looked tiny on every phone",
                                         "so I finally wrote a recorder that frames them for me"};
    const Image film = Promo::makeFilmHeadline(lines);
    // Stacks the same lines separately at a width of 960 to learn how many rows to expect. Two
    // lines giving three rows or more proves that at least one of them wrapped.
    const std::size_t rows = Promo::stack(lines, {{{"Inter", 80, 300, false}, {}, 0}}, -1, 960).size();
    EXPECT_GE(rows, 3u);
    EXPECT_EQ(film.height(), static_cast<int>(96 * rows + 40));
    keep(film, "film-long", kFilmDesk);
    const Ink ink = inkIn(film);
    EXPECT_GT(ink.left, 0);
    EXPECT_LT(ink.right, 1079);
    const Image studio = Promo::makeStudioHeadline(lines, "made with tavo");
    keep(studio, "studio-long", Promo::StudioColors::ink);
    EXPECT_LE(studio.height(), 108 * Promo::kMostRows + 94);
    const Ink sink = inkIn(studio);
    EXPECT_GT(sink.left, 0);
    EXPECT_LT(sink.right, 1079);

    std::string endless;
    // 480 characters in a single line would need more rows than a card may have, so the height
    // must stop at kMostRows.
    for (int i = 0; i < 80; ++i) endless += "again ";
    const Image capped = Promo::makeFilmHeadline({endless});
    EXPECT_EQ(capped.height(), 96 * Promo::kMostRows + 40);
    keep(capped, "film-capped", kFilmDesk);
}

TEST(HeadlineCards, AccentsEmojiAndCjkDrawWithoutBoxes) {
    const std::vector<std::string> lines{"Caf\u00e9 cr\u00e8me, d\u00e9j\u00e0 vu \U0001F3AC",
                                         "\u5199\u771F\u3068\u52D5\u753B \uD55C\uAE00 \u2728"};
    // Tries the sans style and both serif ones, upright and italic, since one face may find a
    // glyph where another does not.
    for (const auto& style : std::vector<Drawing::TextStyle>{{{"Inter", 80, 300, false}, {}, -1},
                                                             {{"Noto Serif", 92, 300, false}, {}, -1.5},
                                                             {{"Noto Serif", 92, 300, true}, {}, -1.5}})
        for (const auto& line : lines) EXPECT_EQ(Drawing::missingGlyphs(line, style), 0) << line;

    const Image film = Promo::makeFilmHeadline(lines);
    EXPECT_EQ(film.height(), 232);
    EXPECT_GT(colourful(film), 200);  // the clapper board and the sparkles are in colour
    keep(film, "film-world", kFilmDesk);
    const Image studio = Promo::makeStudioHeadline(lines, "\u00e9dition sp\u00e9ciale");
    EXPECT_EQ(studio.height(), 310);
    EXPECT_GT(colourful(studio), 200);
    keep(studio, "studio-world", Promo::StudioColors::ink);
    for (const Image* p : {&film, &studio}) {
        // Ink on the outermost row or column would suggest a glyph cut off by the edge.
        const Ink ink = inkIn(*p);
        EXPECT_GT(ink.top, 0);
        EXPECT_GT(ink.left, 0);
        EXPECT_LT(ink.right, 1079);
        EXPECT_LT(ink.bottom, p->height() - 1);
    }
}

}  // namespace
}  // namespace tavo
