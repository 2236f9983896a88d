/*
 * Draws a set of symbol glyphs as Cairo paths and finds the drawing function for a glyph by its
 * name. The glyphs are laid out in a box of about 24 by 24 units with y downwards, and the
 * caller's transform decides their real size. findSymbol returns a function that takes the context
 * and a stroke width in box units; glyphs built purely from fills ignore the width. No function
 * here sets a source, so the caller chooses the colour first. Several glyphs cut holes with the
 * CLEAR operator, which also erases whatever was already on the target, so they need a layer of
 * their own.
 */
#include "platform/drawing/chrome_symbols.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace tavo::Drawing::detail {

// Adds a closed rounded rectangle to the path without painting it, so the caller can fill, stroke
// or clip. Width and height are clamped separately: radius 10 on a 30 by 8 rectangle gives corners
// 10 wide and 4 high.
void roundRectPath(cairo_t* cr, const Chrome::Rect& r, double radius) {
    const double rw = std::max(0.0, std::min(radius, r.w / 2)), rh = std::max(0.0, std::min(radius, r.h / 2));
    cairo_new_sub_path(cr);
    // A zero radius, or a rectangle with no positive width or height, would make the scale below
    // singular, which puts a Cairo context into a lasting error state; a plain rectangle avoids
    // that.
    if (rw <= 0 || rh <= 0) {
        cairo_rectangle(cr, r.x, r.y, r.w, r.h);
        return;
    }
    // Elliptical corners: each drawn as a unit arc under a scale.
    auto corner = [&](double cx, double cy, double a0, double a1) {
        // Cairo transforms points as they are added, so the scale shapes just this arc. Restoring
        // it before any stroke keeps the pen round and the line evenly wide.
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rw, rh);
        cairo_arc(cr, 0, 0, 1, a0, a1);
        cairo_restore(cr);
    };
    // The order runs clockwise on screen from the top right. cairo_arc first draws a line from the
    // current point to its start, which supplies the right, bottom and left sides; the closing
    // call adds the top one.
    corner(r.maxX() - rw, r.y + rh, -kPi / 2, 0);
    corner(r.maxX() - rw, r.maxY() - rh, 0, kPi / 2);
    corner(r.x + rw, r.maxY() - rh, kPi / 2, kPi);
    corner(r.x + rw, r.y + rh, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// Strokes and consumes the current path. The width, round caps and round joins stay set on the
// context afterwards. Caps reach half the width past each end, so a line covers more than its
// coordinates say.
void stroke(cairo_t* cr, double w) {
    cairo_set_line_width(cr, w);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}
// Adds an open polyline and paints nothing. Several calls can gather in one path before a single
// stroke, and the last point stays current so that curves can carry on from it. Outlines that are
// stroked need an explicit close; an empty list adds nothing.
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

namespace {

void rrect(cairo_t* cr, double x, double y, double w, double h, double r) { roundRectPath(cr, {x, y, w, h}, r); }
void circle(cairo_t* cr, double x, double y, double r) {
    // Without a new sub-path the arc would be joined by a line to any point left over from an
    // earlier shape.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
}

void symMagnifier(cairo_t* cr, double w) {
    circle(cr, 10, 10, 6.5);
    stroke(cr, w);
    // The ring meets the diagonal at 10 + 6.5 × 0.707 ≈ 14.6, so the handle starts right on its
    // edge and the round cap overlaps the ring.
    poly(cr, {{14.8, 14.8}, {20.5, 20.5}});
    stroke(cr, w * 1.3);
}
void symBattery(cairo_t* cr, double w) {
    rrect(cr, 1.5, 7, 19, 10, 3);
    stroke(cr, w * 0.7);
    rrect(cr, 3.5, 9, 15, 6, 1.5);
    cairo_fill(cr);
    // The terminal is 1.8 wide with a radius of 0.9, so its ends are full half circles.
    rrect(cr, 21.5, 10, 1.8, 4, 0.9);
    cairo_fill(cr);
}
void symWifi(cairo_t* cr, double w) {
    // The arcs share one centre and run from -0.77π to -0.23π, about 97 degrees, evenly to both
    // sides of straight up. The largest peaks at 19.5 - 16 = 3.5.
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
    // The body starts at 7.5 while the tab ends at 6.5, which leaves a clear line one unit high
    // between them.
    rrect(cr, 2, 7.5, 20, 13, 2);
    cairo_fill(cr);
}
void symEnvelope(cairo_t* cr, double w) {
    rrect(cr, 2, 5, 20, 14, 2);
    cairo_fill(cr);
    // CLEAR removes coverage whatever the source colour is, so the flap shows as a gap in the
    // filled body. The operator then goes back to OVER, not to whatever the caller had set;
    // forgetting that would make later drawing erase.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    poly(cr, {{3.5, 7}, {12, 13.5}, {20.5, 7}});
    stroke(cr, w * 0.6);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}
void symMusicNote(cairo_t* cr, double w) {
    cairo_save(cr);
    cairo_translate(cr, 8.5, 18);
    // The stretch turns the radius of 3 into 3.9 across, so the head reaches x = 12.4 and touches
    // the stem at x = 12. The points are already transformed when the scale is restored, so the
    // fill is still an ellipse.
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
    // Each blade runs from the ring at angle a to a smaller circle of radius 4.5 about 82 degrees
    // further on. For i = 0 that is from (21.5, 12) to about (12.6, 16.5).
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
    // The bin narrows from 13 units at the top to 10.6 at the bottom.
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
    // Two panes of 9.2 with a gap of 1.6 add up to 20, the same outer box as symPortrait.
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
// A slash struck through a symbol: it first cuts a clear gap `gap` wide into what it crosses, so
// it stands apart from it, then is drawn `line` wide.
void slash(cairo_t* cr, Point from, Point to, double gap, double line) {
    // The cut has to come after the symbol and before the line, or it would erase the line too.
    // With a gap of 2.2w and a line of w, a clear band of 0.6w stays on each side. Stroking
    // consumes the path, so it is built twice.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    poly(cr, {from, to});
    stroke(cr, gap);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    poly(cr, {from, to});
    stroke(cr, line);
}
void symCursorSlash(cairo_t* cr, double w) {
    symCursor(cr, w);
    slash(cr, {4, 3}, {20, 21}, w * 2.2, w);
}
void star4(cairo_t* cr, double cx, double cy, double r) {
    // Control points close to the centre pull the four sides inwards. For r = 8.5, k is 2.38, so
    // the first side leaves the top point towards (cx + 0.71, cy - 2.38) and arrives at the right
    // point from (cx + 2.38, cy - 0.71).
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
    // Both lids run between the same two corners. A cubic covers three quarters of the way to its
    // control height, so the lens spans y from 12 - 5.6 to 12 + 5.6 rather than 4.5 to 19.5.
    cairo_move_to(cr, 1.5, 12);
    cairo_curve_to(cr, 6, 4.5, 18, 4.5, 22.5, 12);
    cairo_curve_to(cr, 18, 19.5, 6, 19.5, 1.5, 12);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    // The hole of radius 4.3 is cut first and the pupil of 2.6 is put back inside it, leaving a
    // clear ring 1.7 wide.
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
    // Same order as in symEye: cut a hole of 4.8, then fill a disc of 3.2, which leaves a ring 1.6
    // wide.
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
    // Going from π down to 0 passes through π/2, which is downwards here, and gives the cup under
    // the capsule. cairo_arc with the same angles would go over the top instead. The cup's lowest
    // point, 10.5 + 7 = 17.5, is where the stand begins.
    cairo_arc_negative(cr, 12, 10.5, 7, kPi, 0);
    stroke(cr, w * 0.8);
    poly(cr, {{12, 17.5}, {12, 21.5}});
    stroke(cr, w * 0.8);
}
void symBubble(cairo_t* cr, double w) {
    rrect(cr, 2, 3, 20, 14, 4);
    cairo_fill(cr);
    // The tail starts at y = 16, inside the body that ends at 17, so no seam shows between the two
    // fills.
    poly(cr, {{6, 16}, {5, 21.5}, {11, 16.5}});
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    for (double y : {8.0, 12.0}) {
        // The second line ends at 13.5 instead of 17.5, like the short last line of a paragraph.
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
    // About 39 degrees, clockwise on screen. The handle rises at about 51 degrees, so the head
    // sits nearly square to it; changing one slope means changing the other.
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
    // The upper half circle ends at (17, 8.5) and runs on into the right leg. The left leg is a
    // separate line ending where the arc began, and round caps hide the joint. Both legs stop at
    // 11, under the body that starts at 10.5.
    cairo_arc(cr, 12, 8.5, 5, kPi, 2 * kPi);
    cairo_line_to(cr, 17, 11);
    cairo_move_to(cr, 7, 11);
    cairo_line_to(cr, 7, 8.5);
    stroke(cr, w);
    rrect(cr, 4.5, 10.5, 15, 11.5, 2.5);
    cairo_fill(cr);
}
void symHeart(cairo_t* cr, double) {
    // The right half mirrors the left about x = 12, so each pair of x values adds up to 24 (3 and
    // 21, 1 and 23). An edit to one side needs the same edit on the other.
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
        // Ten corners 36 degrees apart alternate between the outer and inner radius, starting
        // straight up: i = 0 gives (12, 2.3), i = 1 about (14.7, 9.1). The lower points reach only
        // y ≈ 21.3, so the centre at 12.8 evens out the space above and below.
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
    // Both bars go into one path and one stroke, so a translucent colour is not laid down twice
    // where they cross.
    poly(cr, {{5, 5}, {19, 19}});
    poly(cr, {{19, 5}, {5, 19}});
    stroke(cr, w * 1.2);
}
// An arrow head whose tip is at (x, y), pointing along (dx, dy) (a unit vector).
void arrowHead(cairo_t* cr, double x, double y, double dx, double dy, double len) {
    // (px, py) is the direction turned by a quarter, so each barb lies 45 degrees off the shaft
    // and is len × √2 long. Tip (12, 2.5), direction (0, -1) and len 3.5 give barbs ending at
    // (15.5, 6) and (8.5, 6). Nothing is painted; the caller strokes.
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
    // Makes (k, k) a unit vector, as arrowHead expects. On a diagonal the barbs come out level and
    // upright: the head at (4, 4) ends at about (10.4, 4) and (4, 10.4).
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
    // The tray's top edge is left open between 8.5 and 15.5 so that the arrow's shaft at x = 12
    // can pass through it.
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
    // Only the visible part of the rear sheet is drawn, as an open line that stops short of the
    // front sheet, so nothing has to be erased where they overlap.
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
    // The cross is a hole in the disc, so whatever lies behind the glyph shows through it.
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
    // The triangle's box is centred at x = 13.5, right of the middle, because its weight lies
    // towards the left edge: the centroid is at about 11.3.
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
    // The arc sweeps 306 degrees clockwise from about (4.6, 11.3), leaving a gap at the lower
    // left. The filled head's base at y = 10.4 lies just above that start and points up, against
    // the sweep.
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
    // The microphone must be complete before the slash, since the slash clears its gap out of what
    // is already drawn.
    symMic(cr, w);
    slash(cr, {4, 3}, {20, 21}, w * 2.2, w);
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
    // The sweep is 342 degrees, from about (6.3, 17.9) round to (8.7, 19.4). The 18 degrees left
    // open become the tail: a line to (4, 21), then the close back to the start. The caller fills
    // or strokes the result.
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
    // The fold from the notch to the nose is a second sub-path, stroked together with the outline.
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
    // Continues from the last polyline point, (13, 14.5), out to the tail's tip; the next curve
    // returns to (13, 7.5) and the close completes the arrow head.
    cairo_curve_to(cr, 8, 14.5, 4.5, 16, 2, 20.5);
    cairo_curve_to(cr, 2.5, 12, 7, 8, 13, 7.5);
    cairo_close_path(cr);
    cairo_fill(cr);
}
void thumb(cairo_t* cr, bool down) {
    cairo_save(cr);
    // Mirrors the glyph inside the 24-unit box, y becoming 24 - y, so the thumb's tip at y = 3
    // lands at 21. The save and restore keep the flip from reaching later drawing.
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
    // Two arcs of 135 degrees, half a turn apart, with gaps of 45 degrees between them.
    cairo_arc(cr, 12, 12, 8, -kPi * 0.9, -kPi * 0.15);
    stroke(cr, w);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 12, 12, 8, kPi * 0.1, kPi * 0.85);
    stroke(cr, w);
    // The tip is the arc's end point, and (0.4, 0.92) is roughly the clockwise tangent there,
    // (0.45, 0.89). The other head uses the opposite point and direction; a changed end angle
    // needs a new direction as well.
    arrowHead(cr, 12 + 8 * std::cos(-kPi * 0.15), 12 + 8 * std::sin(-kPi * 0.15), 0.4, 0.92, 3.5);
    arrowHead(cr, 12 + 8 * std::cos(kPi * 0.85), 12 + 8 * std::sin(kPi * 0.85), -0.4, -0.92, 3.5);
    stroke(cr, w);
}
void symDashedRecord(cairo_t* cr, double w) {
    const double dash[] = {2.6, 2.2};
    // Round caps lengthen every dash by the line width and shorten the gaps by as much. With w = 2
    // the line is 1.4 wide and the gaps shrink from 2.2 to 0.8; from w ≈ 3.1 they close up.
    cairo_set_dash(cr, dash, 2, 0);
    rrect(cr, 2, 4, 17, 13, 2);
    stroke(cr, w * 0.7);
    // The dash pattern outlives the stroke, so it is switched off here or later strokes on this
    // context would be dashed too.
    cairo_set_dash(cr, nullptr, 0, 0);
    circle(cr, 18, 17.5, 5.2);
    cairo_fill(cr);
}
void symVideo(cairo_t* cr, double w) {
    rrect(cr, 2, 6.5, 14, 11, 2.5);
    stroke(cr, w * 0.8);
    // The lens part shares the edge x = 16 with the body, so the two outlines overlap there
    // instead of leaving a gap.
    poly(cr, {{16, 10.5}, {22, 7}, {22, 17}, {16, 13.5}});
    cairo_close_path(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    stroke(cr, w * 0.8);
}
void symVideoSlash(cairo_t* cr, double w) {
    symVideo(cr, w);
    slash(cr, {3, 3}, {21, 21}, w * 2.2, w * 0.8);
}
void symViewfinder(cairo_t* cr, double w) {
    const double k = 5;
    // Four corner brackets with arms k long, gathered in one path for a single stroke.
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

}  // namespace

// Keyed by plain names of what each glyph shows.
SymbolDraw findSymbol(const std::string& name) {
    // Built once on the first call and only read afterwards. Names must match exactly, including
    // case, and a name listed twice would silently keep just one entry. A new glyph needs its
    // drawing function above and a row here.
    static const std::map<std::string, SymbolDraw> table{
        {"search", symMagnifier},
        {"battery-full", symBattery},
        {"wireless", symWifi},
        {"folder", symFolder},
        {"envelope", symEnvelope},
        {"music-note", symMusicNote},
        {"aperture", symAperture},
        {"trash", symTrash},
        {"phone", symPhone},
        {"portrait-frame", symPortrait},
        {"split-frame", symSplit},
        {"check", symCheck},
        {"pointer-moving", symCursor},
        {"pointer-off", symCursorSlash},
        {"sparkle", symSparkles},
        {"lightning", symBolt},
        {"eye", symEye},
        {"magic-wand", symWand},
        {"clock", symClock},
        {"camera", symCamera},
        {"microphone", symMic},
        {"text-bubble", symBubble},
        {"video-player", symPlayRect},
        {"hammer", symHammer},
        {"rising-chart", symChart},
        {"lock", symLock},
        {"heart", symHeart},
        {"star", symStar},
        {"laptop", symLaptop},
        {"cross", symXmark},
        {"move-arrows", symMoveArrows},
        {"resize-arrows", symResizeArrows},
        {"chevron-up", symChevronUp},
        {"chevron-down", symChevronDown},
        {"minus", symMinus},
        {"plus", symPlus},
        {"play", symPlay},
        {"pause", symPause},
        {"stop", symStop},
        {"restart", symRestart},
        {"microphone-off", symMicSlash},
        {"camera-outline", symCameraOutline},
        {"heart-outline", symHeartOutline},
        {"speech-bubble", symBubbleRight},
        {"typing-bubble", symEllipsisBubble},
        {"paper-plane", symPaperplane},
        {"ellipsis", symEllipsis},
        {"bookmark", symBookmark},
        {"share-arrow", symShareArrow},
        {"thumbs-up", symThumbUp},
        {"thumbs-down", symThumbDown},
        {"remix", symRemix},
        {"record-region", symDashedRecord},
        {"video-camera", symVideo},
        {"video-camera-off", symVideoSlash},
        {"viewfinder", symViewfinder},
        {"share", symShareUp},
        {"copy", symDocs},
        {"folder-outline", symFolderOutline},
        {"flag", symFlag},
        {"clear", symXmarkCircle},
        {"record", symRecordCircle},
        {"magic-wand-sparkles", symWandSparkles},
    };
    const auto it = table.find(name);
    // An unknown name gives null, so callers must test the result before calling it.
    return it == table.end() ? nullptr : it->second;
}

}  // namespace tavo::Drawing::detail
