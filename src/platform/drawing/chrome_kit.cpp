#include "platform/drawing/chrome_kit.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "platform/drawing/cairo_surface.h"
#include "platform/drawing/pango_fonts.h"
#include "platform/image/raster.h"

namespace tavo::Drawing::Chrome {

Color rgb(unsigned v, double alpha) {
    return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, alpha};
}
Color rgb255(int r, int g, int b, double alpha) { return {r / 255.0, g / 255.0, b / 255.0, alpha}; }

struct Painter::Impl {
    cairo_t* cr = nullptr;
};

namespace {

constexpr double kPi = std::numbers::pi;
const Color kWhite{1, 1, 1, 1};

void setColor(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void roundRectPath(cairo_t* cr, const Rect& r, double radius) {
    const double rw = std::max(0.0, std::min(radius, r.w / 2)), rh = std::max(0.0, std::min(radius, r.h / 2));
    cairo_new_sub_path(cr);
    if (rw <= 0 || rh <= 0) {
        cairo_rectangle(cr, r.x, r.y, r.w, r.h);
        return;
    }
    // Elliptical corners: each drawn as a unit arc under a scale.
    auto corner = [&](double cx, double cy, double a0, double a1) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rw, rh);
        cairo_arc(cr, 0, 0, 1, a0, a1);
        cairo_restore(cr);
    };
    corner(r.maxX() - rw, r.y + rh, -kPi / 2, 0);
    corner(r.maxX() - rw, r.maxY() - rh, 0, kPi / 2);
    corner(r.x + rw, r.maxY() - rh, kPi / 2, kPi);
    corner(r.x + rw, r.y + rh, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

void ellipsePath(cairo_t* cr, const Rect& r) {
    if (r.w <= 0 || r.h <= 0) return;
    cairo_new_sub_path(cr);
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

PangoLayout* layoutFor(cairo_t* cr, const std::string& text, const TextStyle& style, Color color) {
    PangoLayout* layout = detail::makeLayout(cr, text, style.font);
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs,
                           pango_attr_letter_spacing_new(static_cast<int>(std::lround(style.kern * PANGO_SCALE))));
    detail::addFeatures(attrs, style.font);
    pango_attr_list_insert(attrs, pango_attr_foreground_new(channel(color.r), channel(color.g), channel(color.b)));
    pango_attr_list_insert(attrs, pango_attr_foreground_alpha_new(channel(std::max(color.a, 1.0 / 65535))));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    return layout;
}

using detail::Surface;

int side(double v) {
    if (!std::isfinite(v) || v <= 0 || std::ceil(v) > kMaxSide) throw DrawingError("no context");
    return static_cast<int>(std::ceil(v));
}

// ---- The symbol catalogue: our own drawings on a 24-unit grid centred at (12, 12). ----
// Each draws with the current source; `w` is the stroke width in grid units.
using SymbolDraw = void (*)(cairo_t*, double w);

void stroke(cairo_t* cr, double w) {
    cairo_set_line_width(cr, w);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}
void poly(cairo_t* cr, std::initializer_list<Point> pts) {
    bool first = true;
    for (const Point& p : pts) {
        if (first)
            cairo_move_to(cr, p.x, p.y);
        else
            cairo_line_to(cr, p.x, p.y);
        first = false;
    }
}
void rrect(cairo_t* cr, double x, double y, double w, double h, double r) { roundRectPath(cr, {x, y, w, h}, r); }
void circle(cairo_t* cr, double x, double y, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
}

void symMagnifier(cairo_t* cr, double w) {
    circle(cr, 10, 10, 6.5);
    stroke(cr, w);
    poly(cr, {{14.8, 14.8}, {20.5, 20.5}});
    stroke(cr, w * 1.3);
}
void symBattery(cairo_t* cr, double w) {
    rrect(cr, 1.5, 7, 19, 10, 3);
    stroke(cr, w * 0.7);
    rrect(cr, 3.5, 9, 15, 6, 1.5);
    cairo_fill(cr);
    rrect(cr, 21.5, 10, 1.8, 4, 0.9);
    cairo_fill(cr);
}
void symWifi(cairo_t* cr, double w) {
    for (double r : {16.0, 11.0, 6.0}) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, 12, 19.5, r, -kPi * 0.77, -kPi * 0.23);
        stroke(cr, w);
    }
    circle(cr, 12, 19, 1.8);
    cairo_fill(cr);
}
void symFolder(cairo_t* cr, double) {
    cairo_move_to(cr, 2, 6.5);
    cairo_line_to(cr, 2, 5.5);
    cairo_line_to(cr, 3, 4);
    cairo_line_to(cr, 9, 4);
    cairo_line_to(cr, 11, 6.5);
    cairo_close_path(cr);
    cairo_fill(cr);
    rrect(cr, 2, 7.5, 20, 13, 2);
    cairo_fill(cr);
}
void symEnvelope(cairo_t* cr, double w) {
    rrect(cr, 2, 5, 20, 14, 2);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    poly(cr, {{3.5, 7}, {12, 13.5}, {20.5, 7}});
    stroke(cr, w * 0.6);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}
void symMusicNote(cairo_t* cr, double w) {
    cairo_save(cr);
    cairo_translate(cr, 8.5, 18);
    cairo_scale(cr, 1.3, 1);
    circle(cr, 0, 0, 3);
    cairo_restore(cr);
    cairo_fill(cr);
    poly(cr, {{12, 18}, {12, 3.5}, {18.5, 6}});
    stroke(cr, w);
}
void symAperture(cairo_t* cr, double w) {
    circle(cr, 12, 12, 9.5);
    stroke(cr, w);
    for (int i = 0; i < 6; ++i) {
        const double a = i * kPi / 3;
        poly(cr, {{12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a)},
                  {12 + 4.5 * std::cos(a + kPi / 2.2), 12 + 4.5 * std::sin(a + kPi / 2.2)}});
        stroke(cr, w * 0.7);
    }
}
void symTrash(cairo_t* cr, double w) {
    poly(cr, {{3.5, 6}, {20.5, 6}});
    stroke(cr, w);
    poly(cr, {{9, 6}, {9.5, 3.5}, {14.5, 3.5}, {15, 6}});
    stroke(cr, w * 0.7);
    poly(cr, {{5.5, 8}, {18.5, 8}, {17.3, 21}, {6.7, 21}});
    cairo_close_path(cr);
    cairo_fill(cr);
}
void symPhone(cairo_t* cr, double w) {
    rrect(cr, 7, 2, 10, 20, 2.5);
    stroke(cr, w * 0.8);
    poly(cr, {{10.5, 4.5}, {13.5, 4.5}});
    stroke(cr, w * 0.6);
}
void symPortrait(cairo_t* cr, double) {
    rrect(cr, 6, 2, 12, 20, 2.5);
    cairo_fill(cr);
}
void symSplit(cairo_t* cr, double) {
    rrect(cr, 6, 2, 12, 9.2, 2);
    cairo_fill(cr);
    rrect(cr, 6, 12.8, 12, 9.2, 2);
    cairo_fill(cr);
}
void symCheck(cairo_t* cr, double w) {
    poly(cr, {{4, 12.5}, {9.5, 18}, {20, 5.5}});
    stroke(cr, w * 1.3);
}
void symCursor(cairo_t* cr, double w) {
    poly(cr, {{9, 3}, {9, 19}, {12.5, 15.5}, {15, 21}, {17, 20}, {14.7, 14.6}, {19.5, 14.3}});
    cairo_close_path(cr);
    cairo_fill(cr);
    for (double y : {6.0, 10.0}) {
        poly(cr, {{2.5, y}, {6, y}});
        stroke(cr, w * 0.6);
    }
}
void symCursorSlash(cairo_t* cr, double w) {
    symCursor(cr, w);
    // As the microphone's: the slash cuts a clear gap into the arrow before it is drawn.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    poly(cr, {{4, 3}, {20, 21}});
    stroke(cr, w * 2.2);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    poly(cr, {{4, 3}, {20, 21}});
    stroke(cr, w);
}
void star4(cairo_t* cr, double cx, double cy, double r) {
    const double k = 0.28 * r;
    cairo_move_to(cr, cx, cy - r);
    cairo_curve_to(cr, cx + k * 0.3, cy - k, cx + k, cy - k * 0.3, cx + r, cy);
    cairo_curve_to(cr, cx + k, cy + k * 0.3, cx + k * 0.3, cy + k, cx, cy + r);
    cairo_curve_to(cr, cx - k * 0.3, cy + k, cx - k, cy + k * 0.3, cx - r, cy);
    cairo_curve_to(cr, cx - k, cy - k * 0.3, cx - k * 0.3, cy - k, cx, cy - r);
    cairo_close_path(cr);
    cairo_fill(cr);
}
void symSparkles(cairo_t* cr, double) {
    star4(cr, 10, 13, 8.5);
    star4(cr, 18.5, 5.5, 3.8);
    star4(cr, 19, 19, 2.8);
}
void symBolt(cairo_t* cr, double) {
    poly(cr, {{14, 1.5}, {4.5, 13.5}, {11, 13.5}, {9.5, 22.5}, {19.5, 10}, {13, 10}});
    cairo_close_path(cr);
    cairo_fill(cr);
}
void symEye(cairo_t* cr, double) {
    cairo_move_to(cr, 1.5, 12);
    cairo_curve_to(cr, 6, 4.5, 18, 4.5, 22.5, 12);
    cairo_curve_to(cr, 18, 19.5, 6, 19.5, 1.5, 12);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    circle(cr, 12, 12, 4.3);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    circle(cr, 12, 12, 2.6);
    cairo_fill(cr);
}
void symWand(cairo_t* cr, double w) {
    poly(cr, {{3, 21}, {15, 9}});
    stroke(cr, w * 1.4);
    star4(cr, 17.5, 5.5, 4.5);
    star4(cr, 8, 4.5, 2.5);
    star4(cr, 20, 15, 2.5);
}
void symClock(cairo_t* cr, double w) {
    circle(cr, 12, 12, 10);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    poly(cr, {{12, 5.5}, {12, 12}, {16.5, 14.5}});
    stroke(cr, w * 0.8);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}
void symCamera(cairo_t* cr, double) {
    poly(cr, {{8, 6}, {9.5, 3.5}, {14.5, 3.5}, {16, 6}});
    cairo_close_path(cr);
    cairo_fill(cr);
    rrect(cr, 1.5, 6, 21, 14.5, 3);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    circle(cr, 12, 13, 4.8);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    circle(cr, 12, 13, 3.2);
    cairo_fill(cr);
}
void symMic(cairo_t* cr, double w) {
    rrect(cr, 8.5, 1.5, 7, 13, 3.5);
    cairo_fill(cr);
    cairo_new_sub_path(cr);
    cairo_arc_negative(cr, 12, 10.5, 7, kPi, 0);
    stroke(cr, w * 0.8);
    poly(cr, {{12, 17.5}, {12, 21.5}});
    stroke(cr, w * 0.8);
}
void symBubble(cairo_t* cr, double w) {
    rrect(cr, 2, 3, 20, 14, 4);
    cairo_fill(cr);
    poly(cr, {{6, 16}, {5, 21.5}, {11, 16.5}});
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    for (double y : {8.0, 12.0}) {
        poly(cr, {{6.5, y}, {y < 10 ? 17.5 : 13.5, y}});
        stroke(cr, w * 0.6);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}
void symPlayRect(cairo_t* cr, double) {
    rrect(cr, 1.5, 4, 21, 16, 3.5);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    poly(cr, {{9.5, 8}, {16.5, 12}, {9.5, 16}});
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}
void symHammer(cairo_t* cr, double w) {
    poly(cr, {{5, 21}, {14, 10}});
    stroke(cr, w * 1.3);
    cairo_save(cr);
    cairo_translate(cr, 15, 7);
    cairo_rotate(cr, kPi / 4.6);
    rrect(cr, -7, -3, 13, 6, 1.5);
    cairo_fill(cr);
    cairo_restore(cr);
}
void symChart(cairo_t* cr, double w) {
    poly(cr, {{2.5, 3}, {2.5, 21.5}, {21.5, 21.5}});
    stroke(cr, w * 0.7);
    poly(cr, {{6, 17}, {10.5, 12}, {14, 14.5}, {20, 6.5}});
    stroke(cr, w);
    poly(cr, {{15.5, 6}, {20.5, 5.5}, {20.5, 10.5}});
    stroke(cr, w);
}
void symLock(cairo_t* cr, double w) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 12, 8.5, 5, kPi, 2 * kPi);
    cairo_line_to(cr, 17, 11);
    cairo_move_to(cr, 7, 11);
    cairo_line_to(cr, 7, 8.5);
    stroke(cr, w);
    rrect(cr, 4.5, 10.5, 15, 11.5, 2.5);
    cairo_fill(cr);
}
void symHeart(cairo_t* cr, double) {
    cairo_move_to(cr, 12, 21);
    cairo_curve_to(cr, 3, 15, 1, 10, 2.5, 6.5);
    cairo_curve_to(cr, 4.5, 2.5, 10, 2.5, 12, 7);
    cairo_curve_to(cr, 14, 2.5, 19.5, 2.5, 21.5, 6.5);
    cairo_curve_to(cr, 23, 10, 21, 15, 12, 21);
    cairo_close_path(cr);
    cairo_fill(cr);
}
void symStar(cairo_t* cr, double) {
    for (int i = 0; i < 10; ++i) {
        const double a = -kPi / 2 + i * kPi / 5, r = i % 2 ? 4.6 : 10.5;
        const double x = 12 + r * std::cos(a), y = 12.8 + r * std::sin(a);
        if (i == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_fill(cr);
}
void symLaptop(cairo_t* cr, double w) {
    rrect(cr, 4, 5, 16, 11.5, 1.5);
    stroke(cr, w * 0.8);
    rrect(cr, 1, 17.5, 22, 2.5, 1.2);
    cairo_fill(cr);
}

void symXmark(cairo_t* cr, double w) {
    poly(cr, {{5, 5}, {19, 19}});
    poly(cr, {{19, 5}, {5, 19}});
    stroke(cr, w * 1.2);
}
// An arrow head whose tip is at (x, y), pointing along (dx, dy) (a unit vector).
void arrowHead(cairo_t* cr, double x, double y, double dx, double dy, double len) {
    const double px = -dy, py = dx;
    poly(cr, {{x - dx * len + px * len, y - dy * len + py * len},
              {x, y},
              {x - dx * len - px * len, y - dy * len - py * len}});
}
void symMoveArrows(cairo_t* cr, double w) {
    poly(cr, {{12, 2.5}, {12, 21.5}});
    poly(cr, {{2.5, 12}, {21.5, 12}});
    arrowHead(cr, 12, 2.5, 0, -1, 3.5);
    arrowHead(cr, 12, 21.5, 0, 1, 3.5);
    arrowHead(cr, 2.5, 12, -1, 0, 3.5);
    arrowHead(cr, 21.5, 12, 1, 0, 3.5);
    stroke(cr, w);
}
void symResizeArrows(cairo_t* cr, double w) {
    const double k = std::sqrt(0.5);
    poly(cr, {{4, 4}, {10, 10}});
    poly(cr, {{14, 14}, {20, 20}});
    arrowHead(cr, 4, 4, -k, -k, 4.5);
    arrowHead(cr, 20, 20, k, k, 4.5);
    stroke(cr, w);
}

// The studio's control and platform-mock glyphs.
void symChevron(cairo_t* cr, double w, bool up) {
    if (up)
        poly(cr, {{5, 15.5}, {12, 8.5}, {19, 15.5}});
    else
        poly(cr, {{5, 8.5}, {12, 15.5}, {19, 8.5}});
    stroke(cr, w * 1.2);
}
void symChevronUp(cairo_t* cr, double w) { symChevron(cr, w, true); }
void symChevronDown(cairo_t* cr, double w) { symChevron(cr, w, false); }
// The review bar's file actions: share (a tray with an arrow out of it), copy (two sheets), the
// folder outline, the warning flag and the clear button of a text field.
void symShareUp(cairo_t* cr, double w) {
    poly(cr, {{8.5, 9}, {5.5, 9}, {5.5, 21.5}, {18.5, 21.5}, {18.5, 9}, {15.5, 9}});
    stroke(cr, w);
    poly(cr, {{12, 2.5}, {12, 14.5}});
    stroke(cr, w);
    poly(cr, {{8.5, 6}, {12, 2.5}, {15.5, 6}});
    stroke(cr, w);
}
void symDocs(cairo_t* cr, double w) {
    rrect(cr, 8.5, 2.5, 11, 14, 2);
    stroke(cr, w);
    poly(cr, {{5.5, 7.5}, {4.5, 7.5}, {4.5, 21.5}, {15.5, 21.5}, {15.5, 19.5}});
    stroke(cr, w);
}
void symFolderOutline(cairo_t* cr, double w) {
    poly(cr, {{3, 19.5}, {3, 5}, {9, 5}, {11, 7.5}, {21, 7.5}, {21, 19.5}});
    cairo_close_path(cr);
    stroke(cr, w);
}
void symFlag(cairo_t* cr, double w) {
    poly(cr, {{5, 3}, {5, 22}});
    stroke(cr, w * 1.1);
    poly(cr, {{5, 4}, {19.5, 4}, {16, 8.5}, {19.5, 13}, {5, 13}});
    cairo_close_path(cr);
    cairo_fill(cr);
}
void symXmarkCircle(cairo_t* cr, double w) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 12, 12, 10, 0, 6.283185307179586);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    poly(cr, {{8.5, 8.5}, {15.5, 15.5}});
    poly(cr, {{15.5, 8.5}, {8.5, 15.5}});
    stroke(cr, w);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}
void symMinus(cairo_t* cr, double w) {
    poly(cr, {{5, 12}, {19, 12}});
    stroke(cr, w * 1.3);
}
void symPlus(cairo_t* cr, double w) {
    poly(cr, {{5, 12}, {19, 12}});
    poly(cr, {{12, 5}, {12, 19}});
    stroke(cr, w * 1.3);
}
void symPlay(cairo_t* cr, double) {
    cairo_move_to(cr, 7, 4);
    cairo_line_to(cr, 20, 12);
    cairo_line_to(cr, 7, 20);
    cairo_close_path(cr);
    cairo_fill(cr);
}
void symPause(cairo_t* cr, double) {
    rrect(cr, 6, 4.5, 4, 15, 1);
    cairo_fill(cr);
    rrect(cr, 14, 4.5, 4, 15, 1);
    cairo_fill(cr);
}
void symStop(cairo_t* cr, double) {
    rrect(cr, 5, 5, 14, 14, 2.5);
    cairo_fill(cr);
}
void symRestart(cairo_t* cr, double w) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 12, 12.5, 7.5, -kPi * 0.95, kPi * 0.75);
    stroke(cr, w);
    // The head sits on the arc's start, turning counter-clockwise.
    cairo_move_to(cr, 1.6, 10.4);
    cairo_line_to(cr, 4.7, 5.2);
    cairo_line_to(cr, 8.4, 10.4);
    cairo_close_path(cr);
    cairo_fill(cr);
}
void symMicSlash(cairo_t* cr, double w) {
    symMic(cr, w);
    // The slash cuts a clear gap into the microphone before it is drawn.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    poly(cr, {{4, 3}, {20, 21}});
    stroke(cr, w * 2.2);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    poly(cr, {{4, 3}, {20, 21}});
    stroke(cr, w);
}
void symCameraOutline(cairo_t* cr, double w) {
    rrect(cr, 2.5, 7, 19, 13, 2.5);
    stroke(cr, w * 0.8);
    poly(cr, {{8.5, 7}, {10, 4.5}, {14, 4.5}, {15.5, 7}});
    stroke(cr, w * 0.8);
    circle(cr, 12, 13.5, 3.6);
    stroke(cr, w * 0.8);
}
void symHeartOutline(cairo_t* cr, double w) {
    cairo_move_to(cr, 12, 20);
    cairo_curve_to(cr, 4, 14.5, 2, 10, 3.5, 6.8);
    cairo_curve_to(cr, 5.3, 3.3, 10, 3.3, 12, 7.5);
    cairo_curve_to(cr, 14, 3.3, 18.7, 3.3, 20.5, 6.8);
    cairo_curve_to(cr, 22, 10, 20, 14.5, 12, 20);
    cairo_close_path(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    stroke(cr, w * 0.8);
}
void bubblePath(cairo_t* cr) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 12, 11, 9, kPi * 0.72, kPi * 0.62 + 2 * kPi);
    cairo_line_to(cr, 4, 21);
    cairo_close_path(cr);
}
void symBubbleRight(cairo_t* cr, double w) {
    bubblePath(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    stroke(cr, w * 0.8);
}
void symEllipsisBubble(cairo_t* cr, double) {
    bubblePath(cr);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    for (double x : {7.5, 12.0, 16.5}) {
        circle(cr, x, 11, 1.5);
        cairo_fill(cr);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}
void symPaperplane(cairo_t* cr, double w) {
    poly(cr, {{2.5, 11}, {21, 3}, {14, 21}, {11, 13}});
    cairo_close_path(cr);
    poly(cr, {{11, 13}, {21, 3}});
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    stroke(cr, w * 0.8);
}
void symEllipsis(cairo_t* cr, double) {
    for (double x : {5.0, 12.0, 19.0}) {
        circle(cr, x, 12, 2);
        cairo_fill(cr);
    }
}
void symBookmark(cairo_t* cr, double) {
    poly(cr, {{6, 3}, {18, 3}, {18, 21}, {12, 16.5}, {6, 21}});
    cairo_close_path(cr);
    cairo_fill(cr);
}
void symShareArrow(cairo_t* cr, double) {
    poly(cr, {{13, 3}, {22, 11}, {13, 19}, {13, 14.5}});
    cairo_curve_to(cr, 8, 14.5, 4.5, 16, 2, 20.5);
    cairo_curve_to(cr, 2.5, 12, 7, 8, 13, 7.5);
    cairo_close_path(cr);
    cairo_fill(cr);
}
void thumb(cairo_t* cr, bool down) {
    cairo_save(cr);
    if (down) {
        cairo_translate(cr, 0, 24);
        cairo_scale(cr, 1, -1);
    }
    rrect(cr, 2, 10, 4.5, 11, 1.2);
    cairo_fill(cr);
    poly(cr, {{8, 10.5}, {12, 3}});
    cairo_curve_to(cr, 14.5, 2.5, 15.5, 4.5, 15, 7);
    cairo_line_to(cr, 14.2, 9);
    cairo_line_to(cr, 20, 9);
    cairo_curve_to(cr, 22, 9, 22.5, 11, 21.8, 12.5);
    cairo_line_to(cr, 19.5, 19.5);
    cairo_curve_to(cr, 19, 20.8, 18, 21, 17, 21);
    cairo_line_to(cr, 8, 21);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
}
void symThumbUp(cairo_t* cr, double) { thumb(cr, false); }
void symThumbDown(cairo_t* cr, double) { thumb(cr, true); }
void symRemix(cairo_t* cr, double w) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 12, 12, 8, -kPi * 0.9, -kPi * 0.15);
    stroke(cr, w);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 12, 12, 8, kPi * 0.1, kPi * 0.85);
    stroke(cr, w);
    arrowHead(cr, 12 + 8 * std::cos(-kPi * 0.15), 12 + 8 * std::sin(-kPi * 0.15), 0.4, 0.92, 3.5);
    arrowHead(cr, 12 + 8 * std::cos(kPi * 0.85), 12 + 8 * std::sin(kPi * 0.85), -0.4, -0.92, 3.5);
    stroke(cr, w);
}
void symDashedRecord(cairo_t* cr, double w) {
    const double dash[] = {2.6, 2.2};
    cairo_set_dash(cr, dash, 2, 0);
    rrect(cr, 2, 4, 17, 13, 2);
    stroke(cr, w * 0.7);
    cairo_set_dash(cr, nullptr, 0, 0);
    circle(cr, 18, 17.5, 5.2);
    cairo_fill(cr);
}
void symVideo(cairo_t* cr, double w) {
    rrect(cr, 2, 6.5, 14, 11, 2.5);
    stroke(cr, w * 0.8);
    poly(cr, {{16, 10.5}, {22, 7}, {22, 17}, {16, 13.5}});
    cairo_close_path(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    stroke(cr, w * 0.8);
}
void symVideoSlash(cairo_t* cr, double w) {
    symVideo(cr, w);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    poly(cr, {{3, 3}, {21, 21}});
    stroke(cr, w * 2.2);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    poly(cr, {{3, 3}, {21, 21}});
    stroke(cr, w * 0.8);
}
void symViewfinder(cairo_t* cr, double w) {
    const double k = 5;
    poly(cr, {{3, 3 + k}, {3, 3}, {3 + k, 3}});
    poly(cr, {{21 - k, 3}, {21, 3}, {21, 3 + k}});
    poly(cr, {{3, 21 - k}, {3, 21}, {3 + k, 21}});
    poly(cr, {{21 - k, 21}, {21, 21}, {21, 21 - k}});
    stroke(cr, w);
    circle(cr, 12, 12, 2.2);
    cairo_fill(cr);
}
void symRecordCircle(cairo_t* cr, double w) {
    circle(cr, 12, 12, 9.5);
    stroke(cr, w * 0.8);
    circle(cr, 12, 12, 5.2);
    cairo_fill(cr);
}
void symWandSparkles(cairo_t* cr, double w) {
    poly(cr, {{3.5, 20.5}, {14.5, 9.5}});
    stroke(cr, w * 1.1);
    star4(cr, 17, 6.5, 4.5);
    star4(cr, 8.5, 5, 2.6);
    star4(cr, 19.5, 15.5, 2.4);
}

const std::map<std::string, SymbolDraw>& catalogue() {
    static const std::map<std::string, SymbolDraw> table{
        {"magnifyingglass", symMagnifier},
        {"battery.100percent", symBattery},
        {"wifi", symWifi},
        {"folder.fill", symFolder},
        {"envelope.fill", symEnvelope},
        {"music.note", symMusicNote},
        {"camera.aperture", symAperture},
        {"trash.fill", symTrash},
        {"iphone", symPhone},
        {"rectangle.portrait.fill", symPortrait},
        {"rectangle.split.1x2.fill", symSplit},
        {"checkmark", symCheck},
        {"cursorarrow.motionlines", symCursor},
        {"cursorarrow.slash", symCursorSlash},
        {"sparkles", symSparkles},
        {"bolt.fill", symBolt},
        {"eye.fill", symEye},
        {"wand.and.stars", symWand},
        {"clock.fill", symClock},
        {"camera.fill", symCamera},
        {"mic.fill", symMic},
        {"text.bubble.fill", symBubble},
        {"play.rectangle.fill", symPlayRect},
        {"hammer.fill", symHammer},
        {"chart.line.uptrend.xyaxis", symChart},
        {"lock.fill", symLock},
        {"heart.fill", symHeart},
        {"star.fill", symStar},
        {"laptopcomputer", symLaptop},
        {"xmark", symXmark},
        {"arrow.up.and.down.and.arrow.left.and.right", symMoveArrows},
        {"arrow.up.left.and.arrow.down.right", symResizeArrows},
        {"chevron.up", symChevronUp},
        {"chevron.down", symChevronDown},
        {"minus", symMinus},
        {"plus", symPlus},
        {"play.fill", symPlay},
        {"pause.fill", symPause},
        {"stop.fill", symStop},
        {"arrow.counterclockwise", symRestart},
        {"mic.slash.fill", symMicSlash},
        {"camera", symCameraOutline},
        {"heart", symHeartOutline},
        {"bubble.right", symBubbleRight},
        {"ellipsis.bubble.fill", symEllipsisBubble},
        {"paperplane", symPaperplane},
        {"ellipsis", symEllipsis},
        {"bookmark.fill", symBookmark},
        {"arrowshape.turn.up.right.fill", symShareArrow},
        {"hand.thumbsup.fill", symThumbUp},
        {"hand.thumbsdown.fill", symThumbDown},
        {"arrow.triangle.2.circlepath", symRemix},
        {"rectangle.dashed.badge.record", symDashedRecord},
        {"video", symVideo},
        {"video.slash", symVideoSlash},
        {"viewfinder", symViewfinder},
        {"square.and.arrow.up", symShareUp},
        {"doc.on.doc", symDocs},
        {"folder", symFolderOutline},
        {"flag.fill", symFlag},
        {"xmark.circle.fill", symXmarkCircle},
        {"record.circle", symRecordCircle},
        {"wand.and.sparkles", symWandSparkles},
    };
    return table;
}

void blurAlphaShadow(cairo_t* cr, const std::string& text, const TextStyle& style, double x, double y,
                     const Shadow& shadow) {
    // Drawn on a small picture of its own so that the blur can spread beyond the text's box.
    const TextSize size = measureLine(text, style);
    const double margin = std::ceil(shadow.blur * 2 + 2);
    const int w = std::min(kMaxSide, static_cast<int>(std::ceil(size.width + 2 * margin)));
    const int h = std::min(kMaxSide, static_cast<int>(std::ceil(size.height + 2 * margin)));
    if (w <= 0 || h <= 0) return;
    Surface s(w, h);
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
        for (int row = 0; row < h; ++row)
            std::copy(img.row(row), img.row(row) + 4 * w,
                      cairo_image_surface_get_data(s.surface) + cairo_image_surface_get_stride(s.surface) * row);
        cairo_surface_mark_dirty(s.surface);
    }
    cairo_save(cr);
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
    const int w = side(r.w + 2 * margin), h = side(r.h + 2 * margin);
    Image img(w, h, PixelFormat::bgra8);
    {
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
    fillRoundRect(r, radius, c);
}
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
    if (bgra.format != PixelFormat::bgra8 || bgra.width <= 0 || bgra.height <= 0) return;
    cairo_surface_t* s = cairo_image_surface_create_for_data(const_cast<unsigned char*>(bgra.data), CAIRO_FORMAT_ARGB32,
                                                             bgra.width, bgra.height, static_cast<int>(bgra.stride));
    cairo_save(impl_->cr);
    cairo_set_source_surface(impl_->cr, s, x, y);
    cairo_paint(impl_->cr);
    cairo_restore(impl_->cr);
    cairo_surface_destroy(s);
}

void Painter::gel(const Rect& r, double radius, Color top, Color bottom, Color rim) {
    cairo_t* cr = impl_->cr;
    save();
    clipRoundRect(r, radius);
    vertical(r, {{0, top}, {1, bottom}});
    radial(r, {{0, kWhite.withAlpha(0.55)}, {1, kWhite.withAlpha(0)}}, {r.midX(), r.maxY() + 0.15 * r.h}, 0,
           {r.midX(), r.maxY() + 0.15 * r.h}, 0.8 * r.h);
    restore();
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
    strokeRoundRect(r.inset(0.75, 0.75), radius, rim, 1.5);
}

void Painter::blue(const Rect& r, double radius) {
    gel(r, radius, rgb255(90, 166, 245), rgb255(11, 95, 216), rgb255(10, 63, 143, 0.9));
}

void Painter::trafficLight(Point c, double d, Color color, Color dark) {
    const Rect box{c.x - d / 2, c.y - d / 2, d, d};
    save();
    clipEllipse(box);
    radial(box, {{0, mixWhite(color, 0.35)}, {0.55, color}, {1, dark}}, {c.x, c.y + 0.25 * d}, 0, c, 0.62 * d, true);
    restore();
    const Rect hl{c.x - 0.3 * d, c.y - 0.44 * d, 0.6 * d, 0.42 * d};
    save();
    clipEllipse(hl);
    vertical(hl, {{0, kWhite.withAlpha(0.95)}, {1, kWhite.withAlpha(0.05)}});
    restore();
    cairo_new_path(impl_->cr);
    ellipsePath(impl_->cr, box.inset(0.6, 0.6));
    setColor(impl_->cr, dark.withAlpha(0.85));
    cairo_set_line_width(impl_->cr, 1.2);
    cairo_stroke(impl_->cr);
}

void Painter::tavoMark(const Rect& r, Color color, bool dot) {
    cairo_t* cr = impl_->cr;
    const double hm = 0.78 * r.h, wm = hm * 9 / 16, k = 0.3 * wm;
    const Rect f{r.midX() - wm / 2, r.midY() - hm / 2, wm, hm};
    cairo_new_path(cr);
    poly(cr, {{f.x, f.y + k}, {f.x, f.y}, {f.x + k, f.y}});
    poly(cr, {{f.maxX(), f.y + k}, {f.maxX(), f.y}, {f.maxX() - k, f.y}});
    poly(cr, {{f.x, f.maxY() - k}, {f.x, f.maxY()}, {f.x + k, f.maxY()}});
    poly(cr, {{f.maxX(), f.maxY() - k}, {f.maxX(), f.maxY()}, {f.maxX() - k, f.maxY()}});
    setColor(cr, color);
    stroke(cr, std::max(0.06 * r.h, 2.0));
    if (dot) fillEllipse({f.midX() - 0.13 * wm, f.midY() + 0.08 * hm, 0.26 * wm, 0.26 * wm}, rgb255(255, 59, 48));
}

void Painter::symbol(const std::string& name, double cx, double cy, double size, Color color, int weight) {
    const auto it = catalogue().find(name);
    if (it == catalogue().end()) return;
    cairo_t* cr = impl_->cr;
    cairo_save(cr);
    cairo_new_path(cr);
    // A symbol of `size` points is about that tall: the 24-unit grid scaled to it.
    const double scale = size / 20;
    cairo_translate(cr, cx - 12 * scale, cy - 12 * scale);
    cairo_scale(cr, scale, scale);
    setColor(cr, color);
    // Cleared parts must only cut the glyph, not what lies under it: draw on a group.
    cairo_push_group(cr);
    setColor(cr, color);
    it->second(cr, weight >= 700 ? 2.6 : weight >= 600 ? 2.2 : 1.7);
    cairo_pop_group_to_source(cr);
    cairo_identity_matrix(cr);
    cairo_paint(cr);
    cairo_restore(cr);
}

void Painter::icon(double size, Color top, Color bottom, const std::optional<std::string>& symbolName) {
    const double s = size;
    const Rect t = Rect{0, 0, s, s}.inset(2, 2);
    const double radius = 0.225 * s;
    save();
    clipRoundRect(t, radius);
    vertical(t, {{0, top}, {1, bottom}});
    if (!symbolName || *symbolName == "tavo") {
        tavoMark(t.inset(0.2 * s, 0.16 * s), kWhite, true);
    } else {
        symbol(*symbolName, t.midX(), t.midY() + 0.02 * s, 0.42 * s, kWhite, 600);
    }
    save();
    cairo_t* cr = impl_->cr;
    cairo_new_path(cr);
    cairo_move_to(cr, t.x, t.y);
    cairo_line_to(cr, t.maxX(), t.y);
    cairo_line_to(cr, t.maxX(), t.y + 0.42 * t.h);
    // A quadratic curve written as the cubic Cairo draws.
    const Point p0{t.maxX(), t.y + 0.42 * t.h}, q{t.midX(), t.y + 0.58 * t.h}, p1{t.x, t.y + 0.42 * t.h};
    cairo_curve_to(cr, p0.x + 2.0 / 3 * (q.x - p0.x), p0.y + 2.0 / 3 * (q.y - p0.y), p1.x + 2.0 / 3 * (q.x - p1.x),
                   p1.y + 2.0 / 3 * (q.y - p1.y), p1.x, p1.y);
    cairo_close_path(cr);
    cairo_clip(cr);
    linear(t, {{0, kWhite.withAlpha(0.5)}, {1, kWhite.withAlpha(0.08)}}, {t.x, t.y}, {t.x, t.y + 0.55 * t.h});
    restore();
    restore();
    strokeRoundRect(t, radius, Color{0, 0, 0, 0.35}, 1.5);
}

Image canvas(double width, double height, const std::function<void(Painter&, double, double)>& draw) {
    const int w = side(width), h = side(height);
    Surface s(w, h);
    if (!s.ok()) throw DrawingError("no context");
    Painter::Impl impl{s.cr};
    Painter painter(&impl);
    draw(painter, width, height);
    cairo_surface_flush(s.surface);
    return Image::copyOf(
        {w, h, cairo_image_surface_get_stride(s.surface), PixelFormat::bgra8, cairo_image_surface_get_data(s.surface)});
}

bool hasSymbol(const std::string& name) { return catalogue().count(name) > 0; }

Image label(const std::string& utf8, const TextStyle& style, double pad, const std::optional<Shadow>& shadow) {
    const TextSize size = measureLine(utf8, style);
    const double w = std::min<double>(std::ceil(size.width + 2 * pad), kMaxSide);
    const double h = std::min<double>(std::ceil(size.height + 2 * pad), kMaxSide);
    return canvas(std::max(w, 1.0), std::max(h, 1.0),
                  [&](Painter& p, double, double) { p.text(utf8, style, pad, pad, shadow); });
}

Image iconTile(double size, Color top, Color bottom, const std::optional<std::string>& symbolName) {
    return canvas(size, size, [&](Painter& p, double, double) { p.icon(size, top, bottom, symbolName); });
}

Image wallpaper(double width, double height) {
    return canvas(width, height, [](Painter& p, double w, double h) {
        const double m = std::max(w, h);
        const Rect all{0, 0, std::ceil(w), std::ceil(h)};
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
        for (const Ribbon& r : {Ribbon{0.78, 0.22, 0.10, 0.30}, Ribbon{0.86, 0.34, 0.05, 0.40},
                                Ribbon{0.70, 0.10, 0.03, 0.55}, Ribbon{0.95, 0.50, 0.14, 0.18}}) {
            const double t = r.c * m;
            p.save();
            // The ribbon's shape: its top edge, down its right end and back along its lower edge.
            std::vector<Point> shape;
            auto cubic = [&](Point a0, Point c1, Point c2, Point a1) {
                for (int i = 0; i <= 48; ++i) {
                    const double u = i / 48.0, v = 1 - u;
                    shape.push_back(
                        {v * v * v * a0.x + 3 * v * v * u * c1.x + 3 * v * u * u * c2.x + u * u * u * a1.x,
                         v * v * v * a0.y + 3 * v * v * u * c1.y + 3 * v * u * u * c2.y + u * u * u * a1.y});
                }
            };
            cubic({-0.1 * w, r.a * h}, {0.35 * w, (r.a - 0.02) * h}, {0.6 * w, (r.b + 0.24) * h}, {1.1 * w, r.b * h});
            const std::vector<Point> edge = shape;
            cubic({1.1 * w, r.b * h + t}, {0.6 * w, (r.b + 0.24) * h + 1.1 * t}, {0.35 * w, (r.a - 0.02) * h + 0.7 * t},
                  {-0.1 * w, r.a * h + 0.4 * t});
            p.clipPolygon(shape);
            p.linear(all, {{0, kWhite.withAlpha(r.d)}, {0.4, kWhite.withAlpha(0.25 * r.d)}, {1, kWhite.withAlpha(0)}},
                     {0.5 * w, std::min(r.a, r.b) * h}, {0.5 * w, (std::max(r.a, r.b) + r.c) * h});
            p.restore();
            p.strokeLine(edge, kWhite.withAlpha(std::min(1.0, 1.4 * r.d)), std::max(0.0016 * m, 1.5));
        }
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
    const int weight = style == "Light"    ? 300
                       : style == "Bold"   ? 700
                       : style == "Medium" ? 500
                       : style == "Thin"   ? 200
                                           : 400;
    return Font{"Inter", size, weight, false};
}

}  // namespace tavo::Drawing::Chrome
