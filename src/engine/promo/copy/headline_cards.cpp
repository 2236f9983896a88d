/*
 * Turns the lines of a title card into one picture in either of two looks. Both go the same way:
 * stack makes rows from the lines and styles, placeRows gives each row its left edge and top, and
 * drawLines paints the placed rows. The canvas height depends on the row count, so it is worked
 * out after stack has run.
 */
#include "engine/promo/copy/headline_cards.h"

#include <cmath>

#include "engine/promo/copy/text_stack.h"
#include "platform/text/unicode_text.h"

namespace tavo::Promo {

namespace {

constexpr double kCanvasWidth = 1080;
// Leaves 60 px free on each side of the 1080 px canvas when a row of the full wrap width is
// centred.
constexpr double kWrapWidth = 960;

Drawing::Color rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0, 1}; }

// Every row centred on the canvas width, stepping down by a fixed pitch whatever its size.
void placeRows(const std::vector<StackRow>& rows, double top, double pitch, std::vector<Drawing::PlacedLine>& out) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double w = Drawing::measureLine(rows[i].text, rows[i].style).width;
        out.push_back({rows[i].text, rows[i].style, (kCanvasWidth - w) / 2, top + pitch * static_cast<double>(i)});
    }
}

}  // namespace

Image makeFilmHeadline(const std::vector<std::string>& lines) {
    if (lines.empty()) return {};
    // The light system face stands in for the named face the card asks for, in both lines.
    const Drawing::Font light{"Inter", 80, 300, false};
    const std::vector<Drawing::TextStyle> styles{{light, rgb(29, 29, 31)}, {light, rgb(110, 110, 115)}};
    const std::vector<StackRow> rows = stack(lines, styles, -1, kWrapWidth);
    std::vector<Drawing::PlacedLine> placed;
    placeRows(rows, 10, 96, placed);
    // Counts rows, not the lines passed in: two rows give 96 * 2 + 40 = 232 px.
    const int height = static_cast<int>(std::ceil(96.0 * static_cast<double>(rows.size()) + 40));
    return Drawing::drawLines(static_cast<int>(kCanvasWidth), height, placed);
}

Image makeStudioHeadline(const std::vector<std::string>& lines, const std::string& eyebrow) {
    if (lines.empty()) return {};
    const Drawing::Font upright{"Noto Serif", 92, 300, false};
    Drawing::Font italic = upright;
    italic.italic = true;
    const std::vector<Drawing::TextStyle> styles{{upright, StudioColors::text}, {italic, StudioColors::secondary}};
    const std::vector<StackRow> rows = stack(lines, styles, -1.5, kWrapWidth);

    std::vector<Drawing::PlacedLine> placed;
    const Drawing::TextStyle eyebrowStyle{{"Inter", 26, 600, false}, StudioColors::champagne, 4.68};
    const std::string caps = text::upper(eyebrow);
    // The eyebrow skips stack and goes in as one row at the very top. It is measured after
    // upper-casing because capitals change the width that the centring depends on.
    placed.push_back({caps, eyebrowStyle, (kCanvasWidth - Drawing::measureLine(caps, eyebrowStyle).width) / 2, 0});
    placeRows(rows, 64, 108, placed);
    const int height = static_cast<int>(std::ceil(108.0 * static_cast<double>(rows.size()) + 64 + 30));
    return Drawing::drawLines(static_cast<int>(kCanvasWidth), height, placed);
}

}  // namespace tavo::Promo
