// Ready-made pictures of a few lines of text: measured and drawn once, then only moved on frames.
// Lines are set with Pango in the pinned fonts; one unit is one pixel; y grows downwards.
#pragma once

#include <string>
#include <vector>

#include "platform/drawing/canvas.h"
#include "platform/image/image.h"

namespace tavo::Drawing {

// A piece of a line in one colour.
struct TextRun {
    std::string text;
    Color color;
};

struct SpriteLine {
    std::vector<TextRun> runs;
    double x = 0;         // left end of the line
    double baseline = 0;  // from the top of the sprite
};

// Black shadow of the text: the text's coverage blurred (sigma = blur / 2), scaled by `alpha`,
// moved by (dx, dy) and laid under the text.
struct TextShadow {
    double dx = 0, dy = 0;
    double blur = 0;
    double alpha = 0;
};

struct SpriteDrawing {
    int width = 0, height = 0;
    Font font;
    double tracking = 0;  // extra advance after each character, pixels
    std::vector<SpriteLine> lines;
    std::vector<TextShadow> passes;  // the text is drawn once per entry, each with its shadow
    bool backdrop = false;           // a soft dark ellipse filling the sprite, under the text
};

// Width of one line of text as set (advances including the tracking).
double lineWidth(const std::string& utf8, const Font& font, double tracking);

// The same text shortened at its end with an ellipsis until it is at most `width` wide.
std::string ellipsized(const std::string& utf8, const Font& font, double tracking, double width);

// Height of the font's capital letters.
double capHeight(const Font& font);

// The sprite as a premultiplied BGRA picture; throws DrawingError "no context" when the size
// is unusable.
Image drawSprite(const SpriteDrawing& drawing);

}  // namespace tavo::Drawing
