#include "engine/render/captions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/drawing/text_sprite.h"
#include "platform/image/picture_file.h"
#include "platform/text/unicode_text.h"

namespace tavo::Renderer {
namespace {

Caption caption(std::string text, Caption::Style style, double start = 1, double end = 3,
                std::vector<std::string> emphasis = {}) {
    Caption c;
    c.text = std::move(text);
    c.style = style;
    c.start = start;
    c.end = end;
    c.emphasis = std::move(emphasis);
    return c;
}

// Pixels of the sprite whose colour is the accent (opaque, orange-yellow) or plain white.
struct Colours {
    int accent = 0, white = 0;
};
Colours coloursOf(const Image& img) {
    Colours c;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const std::uint8_t* p = img.row(y) + 4 * x;
            if (p[3] < 250) continue;
            if (p[2] > 245 && std::abs(p[1] - 199) < 8 && std::abs(p[0] - 102) < 8) ++c.accent;
            if (p[0] > 245 && p[1] > 245 && p[2] > 245) ++c.white;
        }
    return c;
}

void save(const Captions::Sprite& s, const std::string& name) {
    if (const char* dir = std::getenv("TAVO_PICTURES"))
        writePNG(s.image.view(), std::string(dir) + "/" + name + ".png");
}

TEST(Captions, DropsCaptionsWithoutTimeOrText) {
    const Captions captions({caption("fine", Caption::Style::line), caption("late", Caption::Style::line, 3, 3),
                             caption(" \t ", Caption::Style::line), caption("\n\n", Caption::Style::line)});
    ASSERT_EQ(captions.size(), 2u);
    EXPECT_EQ(captions.at(0)->caption.text, "fine");
    // Only line breaks: no words, one empty line at the smallest size.
    const Captions::Sprite& empty = *captions.at(1);
    EXPECT_EQ(empty.image.height(), static_cast<int>(std::ceil(64 * 0.531441 * 1.18 + 96)));
}

TEST(Captions, LinesStayOneWhenTheyFitAndSplitBalancedWhenNot) {
    const CaptionStyle line = CaptionStyle::of(Caption::Style::line);
    const std::vector<std::string> few = {"this", "is", "short"};
    auto one = Captions::balanced(few, 1, line);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->size(), 1u);
    // A long text: one line is too wide, two are balanced (the wider line as narrow as it can be).
    const std::vector<std::string> many = {"now", "I", "just", "press", "record", "and", "talk", "to", "it"};
    EXPECT_FALSE(Captions::balanced(many, 1, line));
    auto two = Captions::balanced(many, 2, line);
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2u);
    const Drawing::Font font{"Inter", 64, 600};
    auto widest = [&](std::size_t cut) {
        std::vector<std::string> a(many.begin(), many.begin() + static_cast<std::ptrdiff_t>(cut));
        std::vector<std::string> b(many.begin() + static_cast<std::ptrdiff_t>(cut), many.end());
        return std::max(Drawing::lineWidth(text::join(a, " "), font, -0.32),
                        Drawing::lineWidth(text::join(b, " "), font, -0.32));
    };
    const std::size_t cut = (*two)[0].size();
    EXPECT_LE(widest(cut), 780);
    for (std::size_t other = 1; other < many.size(); ++other) EXPECT_LE(widest(cut), widest(other)) << other;
    EXPECT_FALSE(Captions::balanced(few, 4, line));  // fewer words than lines

    const Captions captions({caption("now I just press record and talk to it", Caption::Style::line)});
    const Captions::Sprite& s = *captions.at(0);
    EXPECT_EQ(s.image.height(), static_cast<int>(std::ceil(2 * 64 * 1.18 + 96)));
    EXPECT_LE(s.image.width(), 780 + 96 + 1);
}

TEST(Captions, WordsTooWideShrinkAndAreNeverGiant) {
    // A word caption too wide at its size: drawn smaller, on one line.
    const Captions shrunk({caption("UNBELIEVABLY", Caption::Style::word)});
    const auto& s = *shrunk.at(0);
    EXPECT_EQ(s.image.height(), static_cast<int>(std::ceil(132 * std::pow(0.9, 2) + 96)))
        << "expected two shrinks of 132 px";
    EXPECT_LE(s.image.width() - 96, 820 + 1);
    save(s, "word");

    // An absurdly long caption is cut with an ellipsis instead of making a giant picture.
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "word" + std::to_string(i) + " ";
    const Captions giant({caption(text, Caption::Style::title)});
    EXPECT_LE(giant.at(0)->image.width(), Captions::kMaxLineWidth + 97);
}

TEST(Captions, EmphasisColoursTheWordButNotItsPunctuation) {
    const Captions plain({caption("a big idea, here", Caption::Style::hook)});
    const Captions accented({caption("a big Idea, here", Caption::Style::hook, 1, 3, {"Big Idea!"})});
    EXPECT_EQ(coloursOf(plain.at(0)->image).accent, 0);
    const Colours c = coloursOf(accented.at(0)->image);
    EXPECT_GT(c.accent, 500);
    EXPECT_GT(c.white, 200);
    save(*accented.at(0), "hook");
    // The hook's backdrop darkens the sprite's middle, well away from the text's own pixels.
    const Image& img = accented.at(0)->image;
    EXPECT_GT(img.row(img.height() - 20)[4 * (img.width() / 2) + 3], 0);
    EXPECT_EQ(img.row(0)[3], 0);
}

TEST(Captions, PlacementEntranceExitAndSettled) {
    const Captions captions({caption("hello there", Caption::Style::line, 1, 3),
                             caption("blink", Caption::Style::word, 5, 5.05),
                             caption("BIG", Caption::Style::title, 1, 3)});
    const auto line = captions.at(0);
    struct Case {
        double t;
        bool settled;
        double opacity, dy;
    };
    const Case cases[] = {
        {1.0, false, 0.0, line->originY + 12},  // starts transparent, lowered by the rise
        {1.06, false, 1 - std::pow(0.5, 3), line->originY + 12 * std::pow(0.5, 3)},
        {2.0, false, 1.0, line->originY},
        {2.95, false, 0.5, line->originY},  // halfway through the fade-out
        {1.0, true, 1.0, line->originY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const Layer l = Captions::place(line, c.t, c.settled);
        EXPECT_NEAR(l.opacity, c.opacity, 1e-9);
        EXPECT_NEAR(l.placement.dy, c.dy, 1e-9);
        EXPECT_EQ(l.placement.dx, line->originX);
    }
    std::vector<Layer> layers;
    captions.layers(3.0, false, true, layers);
    EXPECT_TRUE(layers.empty());  // at its end a caption is gone
    captions.layers(5.0, false, true, layers);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_LT(layers[0].opacity, 1.0);  // shorter than 0.1 s: fading from the first frame… and rising
    captions.layers(2.0, false, false, layers);
    EXPECT_EQ(layers.size(), 1u);  // the title left out
    // The title settles from 1.05 to 1 about its centre, without rising.
    const auto title = captions.at(2);
    const Layer start = Captions::place(title, 1.0, false);
    EXPECT_NEAR(start.placement.scale, 1.05, 1e-12);
    EXPECT_NEAR(start.placement.dx + title->image.width() * 1.05 / 2, title->originX + title->image.width() / 2.0,
                1e-9);
    EXPECT_NEAR(Captions::place(title, 1.0, true).placement.scale, 1.0, 1e-12);
}

// Frames are drawn by several threads and a cover may be drawn last at any time: a sprite let go
// once its caption is over must come back the same, and a layer still held keeps its picture.
TEST(Captions, SpritesLetGoAfterTheirCaptionComeBackTheSame) {
    const Captions captions({caption("hello there", Caption::Style::line, 1, 3),
                             caption("BIG", Caption::Style::title, 1, 3),
                             caption("later", Caption::Style::line, 5, 8)});
    std::vector<Layer> early;
    captions.layers(2, false, true, early);
    ASSERT_EQ(early.size(), 2u);
    const std::optional<Layer> title = captions.title(2, 900);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->image, early[1].image);

    std::vector<Layer> late;
    captions.layers(3.5, false, true, late);
    EXPECT_EQ(&captions.at(0)->image, early[0].image);  // within a second of its end a sprite is kept
    captions.layers(6, false, true, late);
    ASSERT_EQ(late.size(), 1u);

    std::vector<Layer> again;
    captions.layers(2, false, true, again);
    ASSERT_EQ(again.size(), 2u);
    // Drawn again (the layers held keep the old pictures), the same.
    for (const auto& [was, now] : {std::pair{early[0], again[0]}, std::pair{early[1], again[1]}}) {
        EXPECT_NE(was.image, now.image);
        ASSERT_EQ(was.image->width(), now.image->width());
        ASSERT_EQ(was.image->height(), now.image->height());
        for (int y = 0; y < now.image->height(); ++y)
            ASSERT_EQ(
                0, std::memcmp(was.image->row(y), now.image->row(y), 4 * static_cast<std::size_t>(now.image->width())))
                << "row " << y;
        EXPECT_EQ(was.placement.dy, now.placement.dy);
    }
}

TEST(Captions, TitleBehindTheHead) {
    const Captions captions({caption("BIG", Caption::Style::title, 1, 3), caption("TWO", Caption::Style::title, 1, 3)});
    const auto& s = *captions.at(0);
    const double cap = s.capHeight;
    ASSERT_GT(cap, 150);
    // Low head: the capitals reach 0.28 of their height past the head top.
    auto low = captions.title(2, 900);
    ASSERT_TRUE(low);
    EXPECT_EQ(low->image, &s.image);
    EXPECT_NEAR(low->placement.dy + s.image.height() / 2.0 * (low->placement.scale - 1) + s.capInset, 900 - 0.72 * cap,
                1e-6);
    // Near the top the cap top stops at 228; still placed while at most half lies below the head.
    const double h = 228 + 0.51 * cap;
    auto high = captions.title(2, h);
    ASSERT_TRUE(high);
    EXPECT_NEAR(high->placement.dy + s.image.height() / 2.0 * (high->placement.scale - 1) + s.capInset, 228, 1e-6);
    EXPECT_FALSE(captions.title(2, 228 + 0.45 * cap));
    EXPECT_FALSE(captions.title(4, 900));
}

}  // namespace
}  // namespace tavo::Renderer
