/*
 * Paints glossy buttons, window lights, icons, symbols, shadowed text and backdrops with Cairo and
 * Pango. canvas() owns the picture and its Cairo context and lends the context to a Painter for
 * the length of one callback; labels, icon tiles and backdrops are callbacks run through it. The
 * richer shapes are layered from plain ones: clip to an outline, lay gradients inside it, restore,
 * then stroke the rim. A clip can only be narrowed, so each one needs a save before it and a
 * restore after it. Paths outlive a restore, which is why drawing methods clear the path first.
 */
#include "platform/drawing/chrome_kit.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/drawing/cairo_surface.h"
#include "platform/drawing/chrome_symbols.h"
#include "platform/drawing/pango_fonts.h"
#include "platform/image/raster.h"

namespace tavo::Drawing::Chrome {

Color rgb(unsigned v, double alpha) {
    return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, alpha};
}
Color rgb255(int r, int g, int b, double alpha) { return {r / 255.0, g / 255.0, b / 255.0, alpha}; }

// The context is borrowed: canvas() makes it and its Surface destroys it.
struct Painter::Impl {
    cairo_t* cr = nullptr;
};

namespace {

using detail::kPi;
using detail::poly;
using detail::roundRectPath;
using detail::stroke;

const Color kWhite{1, 1, 1, 1};

void setColor(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void ellipsePath(cairo_t* cr, const Rect& r) {
    // Scaling by zero would put the context into a lasting error state. An empty box adds nothing
    // to the path, so clipping to one hides everything.
    if (r.w <= 0 || r.h <= 0) return;
    // Keeps the arc from being joined by a line to whatever point the path ended at.
    cairo_new_sub_path(cr);
    // The unit circle is stretched only while the path is built. The restore brings the old scale
    // back but keeps the path, so a later stroke has the same width all round.
    cairo_save(cr);
    cairo_translate(cr, r.midX(), r.midY());
    cairo_scale(cr, r.w / 2, r.h / 2);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_restore(cr);
    cairo_close_path(cr);
}

void addStops(cairo_pattern_t* p, const std::vector<Stop>& stops) {
    for (const Stop& s : stops) cairo_pattern_add_color_stop_rgba(p, s.at, s.color.r, s.color.g, s.color.b, s.color.a);
}

// Takes over the pattern and destroys it at the end, so callers must not use it again. With
// `extend` the end colours go on past the gradient's ends; without it nothing is painted there.
void fillWith(cairo_t* cr, const Rect& r, cairo_pattern_t* p, bool extend) {
    cairo_pattern_set_extend(p, extend ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, r.x, r.y, r.w, r.h);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(p);
}

Color mixWhite(Color c, double k) { return {c.r + (1 - c.r) * k, c.g + (1 - c.g) * k, c.b + (1 - c.b) * k, c.a}; }

guint16 channel(double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

// The caller must unref the layout. Its colour travels as text attributes, so the context's own
// source isn't touched.
PangoLayout* layoutFor(cairo_t* cr, const std::string& text, const TextStyle& style, Color color) {
    PangoLayout* layout = detail::makeLayout(cr, text, style.font);
    PangoAttrList* attrs = pango_attr_list_new();
    // Pango wants the spacing in its own units, 1024 to the pixel: a kern of 0.5 becomes 512.
    pango_attr_list_insert(attrs,
                           pango_attr_letter_spacing_new(static_cast<int>(std::lround(style.kern * PANGO_SCALE))));
    // Setting attributes replaces a layout's whole list, so the font's features have to be in this
    // one too.
    detail::addFeatures(attrs, style.font);
    pango_attr_list_insert(attrs, pango_attr_foreground_new(channel(color.r), channel(color.g), channel(color.b)));
    // Pango takes a foreground alpha of 0 for one not set, so a fully clear colour is given the
    // smallest value above it, 1 of 65535.
    pango_attr_list_insert(attrs, pango_attr_foreground_alpha_new(channel(std::max(color.a, 1.0 / 65535))));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    return layout;
}

using detail::Surface;

// Turns a length into a whole pixel count, rounding up: 100.2 gives 101. Infinite, NaN, zero,
// negative and too large values throw before the cast, which would be undefined for some of them.
int side(double v) {
    if (!std::isfinite(v) || v <= 0 || std::ceil(v) > kMaxSide) throw DrawingError("no context");
    return static_cast<int>(std::ceil(v));
}

void blurAlphaShadow(cairo_t* cr, const std::string& text, const TextStyle& style, double x, double y,
                     const Shadow& shadow) {
    // Drawn on a small picture of its own so that the blur can spread beyond the text's box.
    const TextSize size = measureLine(text, style);
    // Room on each side for the blur to fade out, four times its sigma and 2 pixels more: a blur
    // of 4 has a sigma of 2 and gets a margin of 10.
    const double margin = std::ceil(shadow.blur * 2 + 2);
    // Very long text has its shadow cut at kMaxSide instead of throwing as side() would.
    const int w = std::min(kMaxSide, static_cast<int>(std::ceil(size.width + 2 * margin)));
    const int h = std::min(kMaxSide, static_cast<int>(std::ceil(size.height + 2 * margin)));
    if (w <= 0 || h <= 0) return;
    Surface s(w, h);
    // Without a surface the shadow is left out and text() still draws the words.
    if (!s.ok()) return;
    PangoLayout* layout = layoutFor(s.cr, text, style, shadow.color);
    cairo_move_to(s.cr, margin, margin);
    pango_cairo_show_layout(s.cr, layout);
    g_object_unref(layout);
    cairo_surface_flush(s.surface);
    if (shadow.blur > 0) {
        Image img = Image::copyOf({w, h, cairo_image_surface_get_stride(s.surface), PixelFormat::bgra8,
                                   cairo_image_surface_get_data(s.surface)});
        raster::gaussianBlur(img, shadow.blur / 2, raster::Edge::transparent);
        // Copied back row by row, as the picture and the surface each have a stride of their own.
        for (int row = 0; row < h; ++row)
            std::copy(img.row(row), img.row(row) + 4 * w,
                      cairo_image_surface_get_data(s.surface) + cairo_image_surface_get_stride(s.surface) * row);
        // Cairo must be told that its pixels were changed behind its back, or it may go on using
        // what it had before.
        cairo_surface_mark_dirty(s.surface);
    }
    cairo_save(cr);
    // Taking the margin off cancels the inset the text was drawn at. At x = 20 with a margin of 10
    // and no offset, the surface starts at 10 and its text at 20, right under the words.
    cairo_set_source_surface(cr, s.surface, x + shadow.dx - margin, y + shadow.dy - margin);
    cairo_paint(cr);
    cairo_restore(cr);
}

}  // namespace

void Painter::save() { cairo_save(impl_->cr); }
void Painter::restore() { cairo_restore(impl_->cr); }
void Painter::clipRoundRect(const Rect& r, double radius) {
    cairo_new_path(impl_->cr);
    roundRectPath(impl_->cr, r, radius);
    cairo_clip(impl_->cr);
}
void Painter::clipEllipse(const Rect& r) {
    cairo_new_path(impl_->cr);
    ellipsePath(impl_->cr, r);
    cairo_clip(impl_->cr);
}
// The last point is joined to the first. An empty list leaves an empty path, so the clip then
// hides everything.
void Painter::clipPolygon(const std::vector<Point>& points) {
    cairo_new_path(impl_->cr);
    for (std::size_t i = 0; i < points.size(); ++i)
        (i ? cairo_line_to : cairo_move_to)(impl_->cr, points[i].x, points[i].y);
    cairo_close_path(impl_->cr);
    cairo_clip(impl_->cr);
}
void Painter::fillRect(const Rect& r, Color c) {
    cairo_new_path(impl_->cr);
    cairo_rectangle(impl_->cr, r.x, r.y, r.w, r.h);
    setColor(impl_->cr, c);
    cairo_fill(impl_->cr);
}
void Painter::fillRoundRect(const Rect& r, double radius, Color c) {
    cairo_new_path(impl_->cr);
    roundRectPath(impl_->cr, r, radius);
    setColor(impl_->cr, c);
    cairo_fill(impl_->cr);
}
void Painter::strokeRoundRect(const Rect& r, double radius, Color c, double width) {
    cairo_new_path(impl_->cr);
    roundRectPath(impl_->cr, r, radius);
    setColor(impl_->cr, c);
    cairo_set_line_width(impl_->cr, width);
    cairo_stroke(impl_->cr);
}
void Painter::fillEllipse(const Rect& r, Color c) {
    cairo_new_path(impl_->cr);
    ellipsePath(impl_->cr, r);
    setColor(impl_->cr, c);
    cairo_fill(impl_->cr);
}
void Painter::linear(const Rect& r, const std::vector<Stop>& stops, Point from, Point to, bool extend) {
    cairo_pattern_t* p = cairo_pattern_create_linear(from.x, from.y, to.x, to.y);
    addStops(p, stops);
    fillWith(impl_->cr, r, p, extend);
}
void Painter::vertical(const Rect& r, const std::vector<Stop>& stops) { linear(r, stops, {r.x, r.y}, {r.x, r.maxY()}); }
void Painter::radial(const Rect& r, const std::vector<Stop>& stops, Point c0, double r0, Point c1, double r1,
                     bool extend) {
    cairo_pattern_t* p = cairo_pattern_create_radial(c0.x, c0.y, r0, c1.x, c1.y, r1);
    addStops(p, stops);
    fillWith(impl_->cr, r, p, extend);
}
void Painter::fillRoundRectShadowed(const Rect& r, double radius, Color c, const Shadow& shadow) {
    // The shape's shadow: the shape in the shadow colour on a picture of its own, blurred.
    const double margin = std::ceil(shadow.blur * 1.5 + 2);
    // The picture has the margin on both sides: a blur of 10 gives 17, so a shape 100 wide needs
    // 134 pixels. side() throws when that goes beyond kMaxSide.
    const int w = side(r.w + 2 * margin), h = side(r.h + 2 * margin);
    Image img(w, h, PixelFormat::bgra8);
    {
        // The surface lives only in this block and its pixels are copied out. If it can't be made,
        // img stays clear and the shape below is drawn without a shadow.
        Surface s(w, h);
        if (s.ok()) {
            roundRectPath(s.cr, {margin, margin, r.w, r.h}, radius);
            setColor(s.cr, shadow.color);
            cairo_fill(s.cr);
            cairo_surface_flush(s.surface);
            img = Image::copyOf({w, h, cairo_image_surface_get_stride(s.surface), PixelFormat::bgra8,
                                 cairo_image_surface_get_data(s.surface)});
        }
    }
    // The blur given is a soft edge width; its Gaussian sigma is half of it.
    raster::gaussianBlur(img, shadow.blur / 2, raster::Edge::transparent);
    picture(img.view(), r.x - margin + shadow.dx, r.y - margin + shadow.dy);
    // Drawn after the shadow, so that it covers the part of it lying underneath.
    fillRoundRect(r, radius, c);
}
// Here (x, y) is the top left corner of the text's box, not its baseline as in Canvas::text. The
// shadow goes down first, and the width returned leaves it out.
double Painter::text(const std::string& utf8, const TextStyle& style, double x, double y,
                     const std::optional<Shadow>& shadow) {
    if (shadow) blurAlphaShadow(impl_->cr, utf8, style, x, y, *shadow);
    PangoLayout* layout = layoutFor(impl_->cr, utf8, style, style.color);
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    cairo_move_to(impl_->cr, x, y);
    pango_cairo_show_layout(impl_->cr, layout);
    g_object_unref(layout);
    return static_cast<double>(logical.width) / PANGO_SCALE;
}
void Painter::strokeLine(const std::vector<Point>& points, Color c, double width) {
    cairo_new_path(impl_->cr);
    for (std::size_t i = 0; i < points.size(); ++i)
        (i ? cairo_line_to : cairo_move_to)(impl_->cr, points[i].x, points[i].y);
    setColor(impl_->cr, c);
    cairo_set_line_width(impl_->cr, width);
    cairo_stroke(impl_->cr);
}
void Painter::picture(const ImageView& bgra, double x, double y) {
    // Pictures in another format and empty ones are passed over, as Cairo would misread the first
    // and has nothing to draw of the second.
    if (bgra.format != PixelFormat::bgra8 || bgra.width <= 0 || bgra.height <= 0) return;
    // Cairo wants a writable pointer, but a surface used as a source is only read. It borrows the
    // caller's pixels without copying them, so it is given up before the method returns.
    cairo_surface_t* s = cairo_image_surface_create_for_data(const_cast<unsigned char*>(bgra.data), CAIRO_FORMAT_ARGB32,
                                                             bgra.width, bgra.height, static_cast<int>(bgra.stride));
    cairo_save(impl_->cr);
    cairo_set_source_surface(impl_->cr, s, x, y);
    cairo_paint(impl_->cr);
    // Also makes the context let go of the surface as its source, so that the destroy below drops
    // the last reference to it.
    cairo_restore(impl_->cr);
    cairo_surface_destroy(s);
}

void Painter::gel(const Rect& r, double radius, Color top, Color bottom, Color rim) {
    cairo_t* cr = impl_->cr;
    save();
    clipRoundRect(r, radius);
    vertical(r, {{0, top}, {1, bottom}});
    // A glow rising from below the shape. At a height of 40 its centre lies 6 under the bottom
    // edge and its radius is 32, so it fades out 26 above that edge; the clip cuts off the rest.
    radial(r, {{0, kWhite.withAlpha(0.55)}, {1, kWhite.withAlpha(0)}}, {r.midX(), r.maxY() + 0.15 * r.h}, 0,
           {r.midX(), r.maxY() + 0.15 * r.h}, 0.8 * r.h);
    restore();
    // The gloss over the upper half: in a shape of 100 x 40 it starts 7.2 in and 1.5 down and
    // measures 85.6 x 19.2. A shape narrower than 0.36 of its height gets a negative width here,
    // and the gloss is skipped.
    const Rect hl{r.x + 0.18 * r.h, r.y + 1.5, r.w - 0.36 * r.h, 0.48 * r.h};
    if (hl.w > 0 && hl.h > 0) {
        save();
        // Corner width and height clamped separately, as for every rounded rectangle.
        cairo_new_path(cr);
        roundRectPath(cr, hl, std::min(radius, hl.h / 2));
        cairo_clip(cr);
        vertical(hl, {{0, kWhite.withAlpha(0.92)}, {1, kWhite.withAlpha(0.18)}});
        restore();
    }
    // Inset by half the line's width, so that the rim's outer side falls on the edge of r instead
    // of beyond it.
    strokeRoundRect(r.inset(0.75, 0.75), radius, rim, 1.5);
}

void Painter::blue(const Rect& r, double radius) {
    gel(r, radius, rgb255(90, 166, 245), rgb255(11, 95, 216), rgb255(10, 63, 143, 0.9));
}

void Painter::windowLight(Point c, double d, Color color, Color dark) {
    const Rect box{c.x - d / 2, c.y - d / 2, d, d};
    save();
    clipEllipse(box);
    // The bright spot sits a quarter of the diameter below the centre, as if lit from within. The
    // gradient's last circle has a radius of 0.62 d while the light's own is 0.5 d, so the rim
    // comes close to `dark` without quite reaching it.
    radial(box, {{0, mixWhite(color, 0.35)}, {0.55, color}, {1, dark}}, {c.x, c.y + 0.25 * d}, 0, c, 0.62 * d, true);
    restore();
    // A gloss in the upper half only: for a light 12 across it is 7.2 wide and runs from 5.28 to
    // 0.24 above the centre.
    const Rect hl{c.x - 0.3 * d, c.y - 0.44 * d, 0.6 * d, 0.42 * d};
    save();
    clipEllipse(hl);
    vertical(hl, {{0, kWhite.withAlpha(0.95)}, {1, kWhite.withAlpha(0.05)}});
    restore();
    cairo_new_path(impl_->cr);
    // Half of the 1.2 line width, which keeps the ring inside the light's circle.
    ellipsePath(impl_->cr, box.inset(0.6, 0.6));
    setColor(impl_->cr, dark.withAlpha(0.85));
    cairo_set_line_width(impl_->cr, 1.2);
    cairo_stroke(impl_->cr);
}

void Painter::tavoMark(const Rect& r, Color color, bool dot) {
    cairo_t* cr = impl_->cr;
    // An upright 9 by 16 frame, 0.78 of the box high, of which only the corners are drawn, with
    // arms of length k. In a box 100 high the frame is 43.9 x 78 and each arm is about 13.2 long.
    const double hm = 0.78 * r.h, wm = hm * 9 / 16, k = 0.3 * wm;
    const Rect f{r.midX() - wm / 2, r.midY() - hm / 2, wm, hm};
    cairo_new_path(cr);
    // All four corners go into one path and are stroked together, each running from the end of one
    // arm through the corner to the end of the other.
    poly(cr, {{f.x, f.y + k}, {f.x, f.y}, {f.x + k, f.y}});
    poly(cr, {{f.maxX(), f.y + k}, {f.maxX(), f.y}, {f.maxX() - k, f.y}});
    poly(cr, {{f.x, f.maxY() - k}, {f.x, f.maxY()}, {f.x + k, f.maxY()}});
    poly(cr, {{f.maxX(), f.maxY() - k}, {f.maxX(), f.maxY()}, {f.maxX() - k, f.maxY()}});
    setColor(cr, color);
    // At least 2 pixels thick, which takes over in boxes less than about 33 high, where 0.06 of
    // the height would be thinner.
    stroke(cr, std::max(0.06 * r.h, 2.0));
    // The offset of 0.13 is half the dot's width of 0.26, so it is centred across the frame; its
    // top lies a little below the middle.
    if (dot) fillEllipse({f.midX() - 0.13 * wm, f.midY() + 0.08 * hm, 0.26 * wm, 0.26 * wm}, rgb255(255, 59, 48));
}

void Painter::symbol(const std::string& name, double cx, double cy, double size, Color color, int weight) {
    const detail::SymbolDraw draw = detail::findSymbol(name);
    // An unknown name draws nothing; hasSymbol() tells beforehand.
    if (!draw) return;
    cairo_t* cr = impl_->cr;
    cairo_save(cr);
    cairo_new_path(cr);
    // A symbol of `size` points is about that tall: the 24-unit grid scaled to it.
    const double scale = size / 20;
    // Puts the grid's middle, (12, 12), on (cx, cy). At size 10 the scale is 0.5, so the grid
    // starts 6 pixels to the left of and above that point.
    cairo_translate(cr, cx - 12 * scale, cy - 12 * scale);
    cairo_scale(cr, scale, scale);
    setColor(cr, color);
    // Cleared parts must only cut the glyph, not what lies under it: draw on a group.
    cairo_push_group(cr);
    setColor(cr, color);
    // A heavier weight passes a larger number in grid units, which grows with the symbol's size:
    // 500 gives 1.7, 600 gives 2.2 and 700 gives 2.6.
    draw(cr, weight >= 700 ? 2.6 : weight >= 600 ? 2.2 : 1.7);
    cairo_pop_group_to_source(cr);
    cairo_identity_matrix(cr);
    cairo_paint(cr);
    cairo_restore(cr);
}

void Painter::icon(double size, Color top, Color bottom, const std::optional<std::string>& symbolName) {
    const double s = size;
    // The tile keeps 2 pixels free on each side, which leaves room for the outer half of the
    // outline stroked at the end. At size 64 it is 60 x 60 with corners of radius 14.4.
    const Rect t = Rect{0, 0, s, s}.inset(2, 2);
    const double radius = 0.225 * s;
    save();
    clipRoundRect(t, radius);
    vertical(t, {{0, top}, {1, bottom}});
    // No name and "tavo" both give the mark; a name that symbol() doesn't know leaves the tile
    // without a glyph.
    if (!symbolName || *symbolName == "tavo") {
        tavoMark(t.inset(0.2 * s, 0.16 * s), kWhite, true);
    } else {
        symbol(*symbolName, t.midX(), t.midY() + 0.02 * s, 0.42 * s, kWhite, 600);
    }
    // A second level, so that the gloss is cut to its own shape inside the tile's rounded clip;
    // two restores below undo both.
    save();
    cairo_t* cr = impl_->cr;
    cairo_new_path(cr);
    cairo_move_to(cr, t.x, t.y);
    cairo_line_to(cr, t.maxX(), t.y);
    cairo_line_to(cr, t.maxX(), t.y + 0.42 * t.h);
    // A quadratic curve written as the cubic Cairo draws.
    const Point p0{t.maxX(), t.y + 0.42 * t.h}, q{t.midX(), t.y + 0.58 * t.h}, p1{t.x, t.y + 0.42 * t.h};
    // Each cubic control point lies two thirds of the way from its end to q. On a tile 60 high
    // starting at y = 2, the ends are at 27.2 and q at 36.8, so both controls are at 33.6 and the
    // curve dips to 32 in the middle.
    cairo_curve_to(cr, p0.x + 2.0 / 3 * (q.x - p0.x), p0.y + 2.0 / 3 * (q.y - p0.y), p1.x + 2.0 / 3 * (q.x - p1.x),
                   p1.y + 2.0 / 3 * (q.y - p1.y), p1.x, p1.y);
    cairo_close_path(cr);
    cairo_clip(cr);
    linear(t, {{0, kWhite.withAlpha(0.5)}, {1, kWhite.withAlpha(0.08)}}, {t.x, t.y}, {t.x, t.y + 0.55 * t.h});
    restore();
    restore();
    // After both restores, since the tile's clip would cut off the outer half of the line.
    strokeRoundRect(t, radius, Color{0, 0, 0, 0.35}, 1.5);
}

Image canvas(double width, double height, const std::function<void(Painter&, double, double)>& draw) {
    // The picture has whole pixels while `draw` gets the lengths as asked: a width of 100.5 makes
    // 101 columns, and a backdrop has to round up itself to cover the last one.
    const int w = side(width), h = side(height);
    // Drawn straight into the picture's own memory, cleared as a new surface is, so a frame-sized
    // canvas is not held twice while it is copied out.
    Image out(w, h, PixelFormat::bgra8);
    // Surface draws into the picture's own rows, so they must be laid out just as Cairo lays out
    // rows of this width.
    if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w) != out.stride()) throw DrawingError("no context");
    {
        Surface s(out);
        if (!s.ok()) throw DrawingError("no context");
        // This Painter lives only as long as the callback; `draw` must not keep a reference to it.
        Painter::Impl impl{s.cr};
        Painter painter(&impl);
        draw(painter, width, height);
        // Pending drawing has to reach the picture's memory before the block releases the surface
        // and the picture is returned.
        cairo_surface_flush(s.surface);
    }
    return out;
}

bool hasSymbol(const std::string& name) { return detail::findSymbol(name) != nullptr; }

Image label(const std::string& utf8, const TextStyle& style, double pad, const std::optional<Shadow>& shadow) {
    const TextSize size = measureLine(utf8, style);
    // Capped so that very long text is cut off instead of making canvas() throw. A shadow reaching
    // further than `pad` is cut at the picture's edge as well.
    const double w = std::min<double>(std::ceil(size.width + 2 * pad), kMaxSide);
    const double h = std::min<double>(std::ceil(size.height + 2 * pad), kMaxSide);
    // Empty text without padding could measure zero, which canvas() refuses; it then gets a
    // picture at least one pixel wide and high.
    return canvas(std::max(w, 1.0), std::max(h, 1.0),
                  [&](Painter& p, double, double) { p.text(utf8, style, pad, pad, shadow); });
}

Image iconTile(double size, Color top, Color bottom, const std::optional<std::string>& symbolName) {
    return canvas(size, size, [&](Painter& p, double, double) { p.icon(size, top, bottom, symbolName); });
}

Image wallpaper(double width, double height) {
    return canvas(width, height, [](Painter& p, double w, double h) {
        // The longer side sets the size of glows, ribbons and lines, so they keep their proportion
        // to the picture, wide or tall.
        const double m = std::max(w, h);
        const Rect all{0, 0, std::ceil(w), std::ceil(h)};
        // Runs slantwise from near the top right to near the bottom left. Extending it matters,
        // because two corners lie beyond the ends of that line and would stay empty.
        p.linear(all,
                 {{0, rgb255(63, 162, 238)},
                  {0.35, rgb255(20, 102, 198)},
                  {0.75, rgb255(6, 48, 126)},
                  {1, rgb255(3, 26, 78)}},
                 {0.85 * w, 0}, {0.15 * w, h}, true);
        p.radial(all, {{0, kWhite.withAlpha(0.35)}, {1, kWhite.withAlpha(0)}}, {0.78 * w, 0.12 * h}, 0,
                 {0.78 * w, 0.12 * h}, 0.55 * m);
        struct Ribbon {
            double a, b, c, d;
        };
        // For each ribbon, a and b are the heights of its left and right ends as parts of the
        // picture's height, c is its thickness as a part of the longer side, and d is its opacity.
        // At 1600 x 1000 the first goes from y = 780 on the left to 220 on the right and is 160
        // thick.
        for (const Ribbon& r : {Ribbon{0.78, 0.22, 0.10, 0.30}, Ribbon{0.86, 0.34, 0.05, 0.40},
                                Ribbon{0.70, 0.10, 0.03, 0.55}, Ribbon{0.95, 0.50, 0.14, 0.18}}) {
            const double t = r.c * m;
            p.save();
            // The ribbon's shape: its top edge, down its right end and back along its lower edge.
            std::vector<Point> shape;
            auto cubic = [&](Point a0, Point c1, Point c2, Point a1) {
                // Walks a cubic Bezier curve in 48 steps and appends 49 points, both ends
                // included, because clipPolygon() and strokeLine() take only points.
                for (int i = 0; i <= 48; ++i) {
                    const double u = i / 48.0, v = 1 - u;
                    shape.push_back(
                        {v * v * v * a0.x + 3 * v * v * u * c1.x + 3 * v * u * u * c2.x + u * u * u * a1.x,
                         v * v * v * a0.y + 3 * v * v * u * c1.y + 3 * v * u * u * c2.y + u * u * u * a1.y});
                }
            };
            // Starts and ends a tenth of the width outside the picture, so the ribbon's cut ends
            // are never seen.
            cubic({-0.1 * w, r.a * h}, {0.35 * w, (r.a - 0.02) * h}, {0.6 * w, (r.b + 0.24) * h}, {1.1 * w, r.b * h});
            // Copied while the shape holds only the top edge, which is stroked alone further down.
            const std::vector<Point> edge = shape;
            // Goes from right to left, so that both edges form one closed outline without crossing
            // over. The lower edge is a full t below on the right but only 0.4 t on the left, so a
            // ribbon 160 thick narrows to 64.
            cubic({1.1 * w, r.b * h + t}, {0.6 * w, (r.b + 0.24) * h + 1.1 * t}, {0.35 * w, (r.a - 0.02) * h + 0.7 * t},
                  {-0.1 * w, r.a * h + 0.4 * t});
            p.clipPolygon(shape);
            // Fades downwards from the higher end of the ribbon to the lower end plus its
            // thickness: for the first ribbon at a height of 1000, from y = 220 to 880.
            p.linear(all, {{0, kWhite.withAlpha(r.d)}, {0.4, kWhite.withAlpha(0.25 * r.d)}, {1, kWhite.withAlpha(0)}},
                     {0.5 * w, std::min(r.a, r.b) * h}, {0.5 * w, (std::max(r.a, r.b) + r.c) * h});
            p.restore();
            // Stroked after the restore, as the ribbon's clip would hide the upper half of the
            // line. It is brighter than the ribbon, 0.42 where d is 0.30, and never thinner than
            // 1.5 pixels.
            p.strokeLine(edge, kWhite.withAlpha(std::min(1.0, 1.4 * r.d)), std::max(0.0016 * m, 1.5));
        }
        // Darkens the corners. At 1600 x 1000 it is clear up to 560 from the centre and would
        // reach its full 0.35 at 1360; a corner is about 943 away and gets roughly 0.17 of black.
        p.radial(all, {{0, Color{0, 0, 0, 0}}, {1, Color{0, 0, 0, 0.35}}}, {0.5 * w, 0.5 * h}, 0.35 * m,
                 {0.5 * w, 0.5 * h}, 0.85 * m, true);
    });
}

Image floorBackdrop(double width, double height) {
    return canvas(width, height, [](Painter& p, double w, double h) {
        p.vertical({0, 0, std::ceil(w), std::ceil(h)},
                   {{0, kWhite}, {0.55, rgb255(244, 245, 247)}, {1, rgb255(230, 232, 236)}});
    });
}

Font uiFont(double size, int weight) { return Font{"Inter", size, weight, false}; }

Font displayFont(double size, const std::string& style) {
    // The names are matched exactly, capitals included; another one, an empty one too, gives the
    // regular 400.
    const int weight = style == "Light"    ? 300
                       : style == "Bold"   ? 700
                       : style == "Medium" ? 500
                       : style == "Thin"   ? 200
                                           : 400;
    return Font{"Inter", size, weight, false};
}

}  // namespace tavo::Drawing::Chrome
