// The glossy desktop chrome of the promo film, drawn with Cairo and Pango: gel buttons and bars,
// window lights, app-icon tiles with symbol glyphs of our own (their catalogue is in
// chrome_symbols), the product mark, the wallpaper and text labels. Every picture is
// premultiplied BGRA, one unit is one pixel, y grows downwards, and nothing is kept between calls.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/drawing/canvas.h"
#include "platform/drawing/styled_text.h"
#include "platform/image/image.h"

namespace tavo::Drawing::Chrome {

// Largest side of any picture the kit makes; texts and masks that would ask for more are cut
// to it so a long text can never ask for an unbounded bitmap.
constexpr int kMaxSide = 8192;

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
    double maxX() const { return x + w; }
    double maxY() const { return y + h; }
    double midX() const { return x + w / 2; }
    double midY() const { return y + h / 2; }
    Rect inset(double dx, double dy) const { return {x + dx, y + dy, w - 2 * dx, h - 2 * dy}; }
};

struct Stop {
    double at = 0;
    Color color;
};

// A text shadow: the text's shape in `color`, blurred by `blur` (a radius) and moved by (dx, dy).
struct Shadow {
    Color color;
    double blur = 0;
    double dx = 0, dy = 0;
};

// An 8-bit sRGB colour from 0xRRGGBB.
Color rgb(unsigned value, double alpha = 1);
Color rgb255(int r, int g, int b, double alpha = 1);

// Drawing into one bitmap. Shapes, gradients and clips follow Cairo's nonzero winding rule.
class Painter {
public:
    struct Impl;
    explicit Painter(Impl* impl) : impl_(impl) {}
    void save();
    void restore();
    // A rounded rectangle whose corner width and height are clamped to half its width and height.
    void clipRoundRect(const Rect& r, double radius);
    void clipEllipse(const Rect& r);
    void clipPolygon(const std::vector<Point>& points);
    void fillRect(const Rect& r, Color c);
    void fillRoundRect(const Rect& r, double radius, Color c);
    void strokeRoundRect(const Rect& r, double radius, Color c, double width);
    void fillEllipse(const Rect& r, Color c);
    // Fills the rectangle (within any clip) with a linear gradient from (x0, y0) to (x1, y1);
    // `extend` repeats the end colours beyond the ends.
    void linear(const Rect& r, const std::vector<Stop>& stops, Point from, Point to, bool extend = false);
    // A vertical gradient from the rectangle's top to its bottom.
    void vertical(const Rect& r, const std::vector<Stop>& stops);
    void radial(const Rect& r, const std::vector<Stop>& stops, Point c0, double r0, Point c1, double r1,
                bool extend = false);
    // A filled shape with a soft shadow under it.
    void fillRoundRectShadowed(const Rect& r, double radius, Color c, const Shadow& shadow);
    // One line of text with its box's top-left at (x, y); returns its width.
    double text(const std::string& utf8, const TextStyle& style, double x, double y,
                const std::optional<Shadow>& shadow = std::nullopt);
    void picture(const ImageView& bgra, double x, double y);
    void strokeLine(const std::vector<Point>& points, Color c, double width);

    // The kit's pieces.
    void gel(const Rect& r, double radius, Color top, Color bottom, Color rim);
    void blue(const Rect& r, double radius);
    void windowLight(Point centre, double d, Color color, Color dark);
    void tavoMark(const Rect& r, Color color, bool dot);
    // The icon tile of `iconTile`, drawn into this painter at (0, 0).
    void icon(double size, Color top, Color bottom, const std::optional<std::string>& symbol);
    // A symbol glyph of the catalogue centred at (cx, cy), `size` points high; an unknown name
    // draws nothing. `weight` 400 regular, 600 semibold, 700 bold thickens the strokes.
    void symbol(const std::string& name, double cx, double cy, double size, Color color, int weight = 600);

    struct Path;  // internal
private:
    Impl* impl_;
};

// A transparent picture of ceil(width) × ceil(height) with `draw` run on it (given the unrounded
// size). Throws DrawingError "no context" for a size that is not positive, finite and at most
// kMaxSide on a side.
Image canvas(double width, double height, const std::function<void(Painter&, double, double)>& draw);

// Whether the symbol catalogue draws this name.
bool hasSymbol(const std::string& name);

// The text on a transparent picture with `pad` empty pixels on every side (more on the right
// and bottom by the rounding); the size is cut to kMaxSide.
Image label(const std::string& utf8, const TextStyle& style, double pad,
            const std::optional<Shadow>& shadow = std::nullopt);

// An app-icon tile of ceil(size) × ceil(size): the symbol absent or "tavo" shows the product mark.
Image iconTile(double size, Color top, Color bottom, const std::optional<std::string>& symbol);

// The desktop wallpaper: blue gradient, sky glow, four light ribbons and a vignette.
Image wallpaper(double width, double height);

// The light backdrop of the title and end cards.
Image floorBackdrop(double width, double height);

// The system UI face ("Inter") at a size and weight, and the light display face.
Font uiFont(double size, int weight = 400);
Font displayFont(double size, const std::string& style);

}  // namespace tavo::Drawing::Chrome
