// Lines of styled text (a font, a colour and extra space between characters) measured and drawn
// into transparent pictures, for cards that are drawn once and then only placed on frames.
// Set with Pango in the pinned fonts; one unit is one pixel; y grows downwards.
#pragma once

#include <string>
#include <vector>

#include "platform/drawing/canvas.h"
#include "platform/image/image.h"

namespace tavo::Drawing {

struct TextStyle {
    Font font;
    Color color;
    double kern = 0;  // pixels added after every character; may be negative
};

struct TextSize {
    double width = 0;   // the advance of the whole line, kerning included
    double height = 0;  // the height of one line of the font
};

// The size of one line of text set in the style. Never fails; an empty text has width 0.
TextSize measureLine(const std::string& utf8, const TextStyle& style);

// How many characters of the line no font has a glyph for (they would show as boxes).
int missingGlyphs(const std::string& utf8, const TextStyle& style);

struct PlacedLine {
    std::string text;
    TextStyle style;
    double x = 0, y = 0;  // top-left corner of the line's box
};

// A transparent premultiplied BGRA picture of width × height with the lines drawn in order.
// Throws DrawingError "no context" for a size that cannot be drawn.
Image drawLines(int width, int height, const std::vector<PlacedLine>& lines);

}  // namespace tavo::Drawing
