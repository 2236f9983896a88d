/*
 * Draws the frame around the area being captured, with its brackets, grip, chip and buttons, and
 * turns clicks, drags, scrolling and pinches on it into operations on a FrameControls. One layout
 * gives the rectangles for both painting and hit tests, so what is seen and what can be clicked
 * agree. A press either runs a button's operation or stores a drag; each move then asks the
 * controls for a new rectangle, and the release saves it. The view does not change its own
 * geometry during a drag: sizes and status come in through setRegionSize and setState, which
 * repaint only on a change.
 */
#include "app/overlays/frame_view.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include "app/theme/shadow.h"
#include "app/theme/symbols.h"
#include "app/theme/theme.h"

namespace tavo::app {

namespace FrameHints {
// The hints are function statics, so the references handed out stay valid and drawChip can keep
// them while it paints. Their texts are repeated in chipWidth, which has to be changed along with
// them.
const FrameHint& resize() {
    static const FrameHint h{"resize-arrows", "Drag to resize"};
    return h;
}
const FrameHint& move() {
    static const FrameHint h{"move-arrows", "Drag to move  ·  double-click to fit"};
    return h;
}
const FrameHint& suggest() {
    static const FrameHint h{"sparkle", "Find the action and frame it"};
    return h;
}
const FrameHint& close() {
    static const FrameHint h{"cross", "Close  ·  Ctrl+Shift+9 brings it back"};
    return h;
}
const FrameHint& firstUse() {
    static const FrameHint h{"move-arrows", "Drag the frame's edge to move it"};
    return h;
}
}  // namespace FrameHints

namespace {

// Distance in points from a corner within which a press resizes; it counts inside the frame as
// well as outside.
constexpr double kCornerReach = 28;

QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }
QColor gray(double level, double alpha) {
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}
QColor rgb(double r, double g, double b, double a = 1) {
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}
// The frame's own red, a touch lighter than the theme's recording red.
const QColor& frameRed() {
    static const QColor c = rgb(1.0, 0.3, 0.26);
    return c;
}

// The font comes without a device for measuring in chipWidth and with the painter's device for
// drawing.
QFont chipFont(const QPaintDevice* device = nullptr) { return Theme::uiFont(11.5, 500, device); }

// A pen of a width in points with an absolute dash pattern (Qt measures dashes in pen widths).
QPen dashedPen(const QColor& color, double width, double on, double off) {
    QPen pen(color, width);
    // Flat caps keep the dashes at their stated length; square or round ones would add half the
    // pen's width at both ends.
    pen.setCapStyle(Qt::FlatCap);
    // A dash of 6 points with a pen of 1.2 becomes 5 pen widths.
    pen.setDashPattern({on / width, off / width});
    pen.setDashOffset(0);
    return pen;
}

// The order is top-left, top-right, bottom-left, bottom-right. Other code relies on it: the corner
// opposite i is 3 - i, and corners 0 and 3 lie on the same diagonal.
std::array<QPointF, 4> cornersOf(const QRectF& r) {
    return {QPointF(r.left(), r.top()), QPointF(r.right(), r.top()), QPointF(r.left(), r.bottom()),
            QPointF(r.right(), r.bottom())};
}

// The readability status of the chip: dot colour and words for a size in phone points.
struct Readability {
    QColor dot;
    std::string text;
};
// From 11 points the text is crisp, from 8.5 readable, and below that too small. NaN fails both
// comparisons and so counts as too small.
Readability readability(double points) {
    QColor dot = frameRed();
    const char* word = "Too small";
    if (points >= 11) {
        dot = rgb(0.52, 0.88, 0.62);
        word = "Crisp";
    } else if (points >= 8.5) {
        dot = rgb(1.0, 0.8, 0.42);
        word = "Readable";
    }
    // Truncating keeps number and word in step: 10.5 shows as 10 with "Readable", not as 11, which
    // would be crisp. The clamp and the finite check come first because converting a double that
    // does not fit into a long is undefined.
    const double whole = std::isfinite(points) ? std::trunc(std::clamp(points, -1e6, 1e6)) : 0;
    return {dot, "Text " + std::to_string(static_cast<long>(whole)) + " pt on a phone  ·  " + word};
}

}  // namespace

// The region sits at fixed margins inside the view. Chip and buttons are placed only while framing
// and only for a region wider than 4 points; the negated comparison also turns away a NaN width.
FrameLayout FrameLayout::of(QSizeF regionSize, Phase phase) {
    FrameLayout l;
    l.region = QRectF(marginLeft, marginTop, regionSize.width(), regionSize.height());
    if (!(regionSize.width() > 4) || phase != Phase::framing) return l;
    // The left edge lines up with the brackets, which are drawn 2.5 points outside the region.
    // Starting 46 points up with a height of 26, the chip ends 20 points above the frame.
    l.chip = QRectF(l.region.left() - 2.5, l.region.top() - 46, chipWidth(), 26);
    l.spark = QRectF(l.chip.right() + 6, l.chip.top(), 26, 26);
    l.hide = QRectF(l.spark.right() + 6, l.chip.top(), 26, 26);
    return l;
}

// The width is measured once, over the longest texts the chip can show, so the chip and the
// buttons to its right stay put when the text changes.
double FrameLayout::chipWidth() {
    static const double width = [] {
        const QFont font = chipFont();
        double widest = 0;
        for (const char* text :
             {"Drag to move  ·  double-click to fit", "Drag to resize", "Find the action and frame it",
              "Close  ·  Ctrl+Shift+9 brings it back", "Drag the frame's edge to move it",
              "Text 88 pt on a phone  ·  Too small", "Text 88 pt on a phone  ·  Readable"})
            widest = std::max(widest, Theme::tickingWidth(font, QString::fromUtf8(text)));
        // The text starts 28 points into the chip, after the symbol or dot, so 40 leaves 12 points
        // free on the right.
        return std::ceil(widest) + 40;
    }();
    return width;
}

FrameView::FrameView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
}

// Returns whether the state differed from the last one and a repaint was requested.
bool FrameView::setState(const FrameState& state) {
    if (state == state_) return false;
    state_ = state;
    update();
    return true;
}

void FrameView::setRegionSize(QSizeF size) {
    // QSizeF compares with a small tolerance, so mere rounding noise causes no repaint.
    if (size == regionSize_) return;
    regionSize_ = size;
    update();
}

std::optional<int> FrameView::corner(QPointF p) const {
    const auto corners = cornersOf(layout().region);
    for (int i = 0; i < 4; ++i) {
        const QPointF d = p - corners[size_t(i)];
        if (std::hypot(d.x(), d.y()) < kCornerReach) return i;
    }
    return std::nullopt;
}

// The order decides overlaps. The buttons lie within the move band and, on a narrow frame, within
// reach of a corner, so they are tested first; corners come next because the band covers them too.
// The band's rectangle includes the inside of the frame.
FrameView::Zone FrameView::zone(QPointF p) const {
    const FrameLayout l = layout();
    if (l.spark.contains(p)) return {Zone::spark};
    if (l.hide.contains(p)) return {Zone::hide};
    if (const auto c = corner(p)) return {Zone::corner, *c};
    if (l.region.adjusted(-26, -52, 26, 52).contains(p)) return {Zone::move};
    return {Zone::outside};
}

std::optional<FrameHint> FrameView::hint(QPointF p) const {
    switch (zone(p).kind) {
    case Zone::corner:
        return FrameHints::resize();
    case Zone::move:
        return FrameHints::move();
    case Zone::spark:
        return FrameHints::suggest();
    case Zone::hide:
        return FrameHints::close();
    case Zone::outside:
        break;
    }
    return std::nullopt;
}

Qt::CursorShape FrameView::cursorAt(QPointF p) const {
    const FrameLayout l = layout();
    if (l.spark.contains(p) || l.hide.contains(p)) return Qt::PointingHandCursor;
    // Corners 0 and 3, top-left and bottom-right, take the cursor that slants down to the right;
    // the other two take its mirror image.
    if (const auto c = corner(p)) return (*c == 0 || *c == 3) ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    return Qt::OpenHandCursor;
}

void FrameView::updateCursor(QPointF p) {
    // During a drag the cursor chosen at its start stays, even when the pointer crosses a button
    // or corner.
    if (drag_) return;
    setCursorShape(cursorAt(p));
}

// Cursor changes go through here so that cursorShape_ matches the real cursor; setting it
// elsewhere would make the check skip a needed change.
void FrameView::setCursorShape(Qt::CursorShape shape) {
    if (shape == cursorShape_) return;
    cursorShape_ = shape;
    setCursor(shape);
}

// ---- Pointer ----

void FrameView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    press(event->position(), event->globalPosition(), false);
}

void FrameView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    press(event->position(), event->globalPosition(), true);
}

// The local point is for hit tests. The global one is kept as the start of the drag, because it
// does not shift if the view itself moves under the pointer.
void FrameView::press(QPointF p, QPointF global, bool doubleClick) {
    FrameControls* controls = controls_;
    if (!controls) return;
    const FrameLayout l = layout();
    if (l.spark.contains(p)) {
        controls->suggest();
        return;
    }
    if (l.hide.contains(p)) {
        controls->close();
        return;
    }
    // No drag is stored on this path, so the release that follows finds nothing to end. A double
    // click on a corner goes on to start a resize.
    if (doubleClick && zone(p).kind == Zone::move) {
        controls->zoomFrame();
        return;
    }
    startMouse_ = global;
    controls->beginDrag();
    if (!controls_) return;  // the controls may go away inside their own operation
    // Read once after beginDrag, this rectangle stays the base of the whole drag.
    const QRectF home = controls->home();
    if (const auto c = corner(p)) {
        const auto corners = cornersOf(home);
        // The corner index found in the view is applied to the home frame in display points.
        // Grabbing corner 1, top-right, fixes corner 2, bottom-left, as the anchor.
        drag_ = Drag{Drag::resize, {}, corners[size_t(3 - *c)], corners[size_t(*c)]};
        return;
    }
    drag_ = Drag{Drag::move, home, {}, {}};
    setCursorShape(Qt::ClosedHandCursor);
}

void FrameView::mouseMoveEvent(QMouseEvent* event) {
    FrameControls* controls = controls_;
    if (!controls || !drag_) return;
    // Screen and home coordinates both grow downward here, so the movement carries over as is.
    const QPointF d = event->globalPosition() - startMouse_;
    // The wanted position is the starting one plus the whole movement, not a sum of steps, so
    // snapping or clamping along the way loses no pointer travel. With a start at x = 100 and the
    // pointer 30 to the right, 130 is asked for, wherever the frame was held before.
    if (drag_->kind == Drag::move)
        controls->drag(drag_->home.translated(d));
    else
        controls->resize(drag_->anchor, drag_->corner + d);
}

void FrameView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    endDrag();
}

void FrameView::endDrag() {
    if (!drag_) return;
    // Cleared before the controls are called, so a nested endDrag would return at once.
    drag_.reset();
    if (FrameControls* controls = controls_) {
        controls->setDragging(false);
        controls->studio().setLearnedFrame(true);
        controls->saveHome();
    }
    setCursorShape(Qt::OpenHandCursor);
}

void FrameView::wheelEvent(QWheelEvent* event) {
    FrameControls* controls = controls_;
    if (!controls) return;
    // A trackpad reports pixels, a wheel clicks of 120; a click scales as 10 trackpad pixels.
    const bool precise = !event->pixelDelta().isNull();
    // Both kinds give 0.04 for one step: 10 pixels × 0.004, or one click × 0.04, a scale of about
    // 1.041. Since the factor is an exponential, equal scrolling up and down multiplies back to 1.
    const double exponent = precise ? event->pixelDelta().y() * 0.004 : event->angleDelta().y() / 120.0 * 0.04;
    if (exponent == 0) return;
    // One event never scales by more than four times either way: a runaway delta must not send
    // the frame to infinity.
    controls->scale(std::exp(std::clamp(exponent, -std::log(4.0), std::log(4.0))));
    event->accept();
}

bool FrameView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            if (FrameControls* controls = controls_) {
                // The gesture reports a change, so 0.05 means a factor of 1.05. A value of -1 or
                // less would collapse or flip the frame and is dropped.
                const double factor = 1 + gesture->value();
                if (std::isfinite(factor) && factor > 0) controls->scale(factor);
            }
            // The pinch counts as handled even when no scaling took place, so it does not go on to
            // QWidget.
            return true;
        }
    }
    return QWidget::event(event);
}

// ---- Drawing ----

void FrameView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter);
}

// Layers are painted back to front, with the countdown on top. The painter's state is saved after
// the early return, so that path needs no restore.
void FrameView::paint(QPainter& p) const {
    const FrameLayout l = layout();
    const QRectF r = l.region;
    const double w = r.width(), h = r.height();
    if (!(w > 4)) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const bool recording = state_.phase == Phase::recording;
    // Red marks a running recording. While paused, the lines turn white, but the outline's
    // stronger opacity and the brackets' red shadow remain, since they depend on the phase alone.
    const QColor base = recording && !state_.paused ? frameRed() : QColor(Qt::white);
    const double outlineOpacity = recording ? 0.7 : (state_.gripHot || state_.dragging) ? 0.6 : 0.3;
    auto withOpacity = [](QColor c, double o) {
        c.setAlphaF(float(c.alphaF() * o));
        return c;
    };

    // Outline.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withOpacity(base, outlineOpacity), 1));
    p.drawRect(r.adjusted(-0.5, -0.5, 0.5, 0.5));

    // Thirds grid.
    if (state_.dragging) {
        QPainterPath grid;
        for (double f : {1.0 / 3, 2.0 / 3}) {
            grid.moveTo(r.left() + w * f, r.top());
            grid.lineTo(r.left() + w * f, r.bottom());
            grid.moveTo(r.left(), r.top() + h * f);
            grid.lineTo(r.right(), r.top() + h * f);
        }
        p.setPen(QPen(white(0.13), 1));
        p.drawPath(grid);
    }

    // The platform's safe zones, with their label under the bottom line.
    if (state_.safe && state_.safe->size() >= 3 && state_.phase == Phase::framing) {
        const auto& s = *state_.safe;
        const double yt = r.top() + h * s[0], yb = r.bottom() - h * s[1], xr = r.right() - w * s[2];
        QPainterPath zones;
        zones.moveTo(r.left() + 8, yt);
        zones.lineTo(r.right() - 8, yt);
        zones.moveTo(r.left() + 8, yb);
        zones.lineTo(r.right() - 8, yb);
        zones.moveTo(xr, yt);
        zones.lineTo(xr, yb);
        p.setPen(dashedPen(white(0.22), 1, 3, 5));
        p.drawPath(zones);
        QFont label = Theme::uiFont(9, 600, p.device());
        label.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
        const QFontMetricsF m(label, p.device());
        p.setFont(label);
        p.setPen(white(0.42));
        // drawText takes the baseline, so the ascent is added to put the label's top 8 points
        // below the line.
        p.drawText(QPointF(r.left() + 12, yb + 8 + m.ascent()), QStringLiteral("CAPTIONS"));
    }

    // The ideal size while dragging.
    if (state_.ideal && std::abs(*state_.ideal - 1) > 0.04 && std::isfinite(*state_.ideal)) {
        // Both sides are scaled about the centre: 1.25 on a frame of 400 x 700 draws 500 x 875.
        // Within 4 percent of the ideal nothing is drawn.
        const double k = *state_.ideal;
        const QRectF ideal(r.center().x() - k * w / 2, r.center().y() - k * h / 2, k * w, k * h);
        p.setPen(dashedPen(rgb(0.6, 0.9, 0.68, 0.7), 1.2, 6, 6));
        p.drawRoundedRect(ideal, 2, 2);
    }

    // Corner brackets, each with its shadow.
    {
        // The arms reach their full 30 points once the shorter side is 187.5; a side of 100 gives
        // 16.
        const double arm = std::min({0.16 * w, 0.16 * h, 30.0});
        const QRectF o = r.adjusted(-2.5, -2.5, 2.5, 2.5);
        // The line swells from 3 to 5.5 points at a full pulse.
        const double lineWidth = 3 + 2.5 * state_.pulse;
        const double opacity = (state_.hover || state_.dragging || state_.pulse > 0) ? 1 : 0.85;
        const QColor shadow = recording ? withOpacity(frameRed(), 0.6) : QColor::fromRgbF(0, 0, 0, 0.45f);
        const double blur = recording ? 8 : 4;
        // Each entry runs from one arm's end through the corner to the other arm's end, so the
        // middle point is the one where the lines join.
        const std::array<std::array<QPointF, 3>, 4> arms{{
            {QPointF(o.left(), o.top() + arm), QPointF(o.left(), o.top()), QPointF(o.left() + arm, o.top())},
            {QPointF(o.right() - arm, o.top()), QPointF(o.right(), o.top()), QPointF(o.right(), o.top() + arm)},
            {QPointF(o.left(), o.bottom() - arm), QPointF(o.left(), o.bottom()), QPointF(o.left() + arm, o.bottom())},
            {QPointF(o.right() - arm, o.bottom()), QPointF(o.right(), o.bottom()),
             QPointF(o.right(), o.bottom() - arm)},
        }};
        QPen pen(withOpacity(base, opacity), lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        for (const auto& a : arms) {
            // Each corner's shadow is blurred on a picture of its own size, not the frame's.
            const QRectF box = QRectF(a[0], a[2])
                                   .normalized()
                                   .united(QRectF(a[1], QSizeF(0, 0)))
                                   .adjusted(-lineWidth, -lineWidth, lineWidth, lineWidth);
            drawWithShadow(p, box, shadow, blur, QPointF(0, 0), [&](QPainter& q) {
                QPainterPath path;
                path.moveTo(a[0]);
                path.lineTo(a[1]);
                path.lineTo(a[2]);
                q.setPen(pen);
                q.setBrush(Qt::NoBrush);
                q.drawPath(path);
            });
        }
    }

    if (state_.phase == Phase::framing) {
        drawGrip(p, r);
        drawChip(p, l);
    }

    // The countdown digit in its disc.
    if (state_.countdown > 0) {
        // The disc follows the shorter side: a frame of 400 x 700 gets 168 points and a digit of
        // 92.4. The minimum of 1 below keeps the font size positive for a very flat frame.
        const double d = 0.42 * std::min(w, h);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.42f));
        p.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
        const QFont font = Theme::uiFont(std::max(1.0, d * 0.55), 200, p.device());
        const QFontMetricsF m(font, p.device());
        const QString digit = QString::number(state_.countdown);
        const double tw = m.horizontalAdvance(digit), th = m.height();
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QPointF(r.center().x() - tw / 2, r.center().y() - th / 2 + m.ascent()), digit);
    }
    p.restore();
}

void FrameView::drawGrip(QPainter& p, const QRectF& r) const {
    const bool hot = state_.gripHot || state_.dragging;
    const double width = hot ? 46 : 34, opacity = hot ? 0.95 : 0.62;
    // The pill spans 11 to 6 points above the frame, clear of the brackets, whose stroke reaches
    // at most 5.25 points out at a full pulse.
    const QRectF pill(r.center().x() - width / 2, r.top() - 11, width, 5);
    drawWithShadow(p, pill, QColor::fromRgbF(0, 0, 0, 0.5f), 3, QPointF(0, 0), [&](QPainter& q) {
        q.setPen(Qt::NoPen);
        q.setBrush(white(opacity));
        q.drawRoundedRect(pill, 2.5, 2.5);
    });
}

void FrameView::drawChip(QPainter& p, const FrameLayout& l) const {
    const QRectF c = l.chip;
    p.setPen(QPen(white(0.1), 1));
    p.setBrush(gray(0.07, 0.86));
    p.drawRoundedRect(c, 13, 13);

    std::string text;
    // A drag hides the hint, so the text size can be read while the frame changes.
    if (state_.hint && !state_.dragging) {
        Symbols::draw(p, state_.hint->symbol, 10.5, QRectF(c.left() + 8, c.top(), 20, 26).center(), Qt::white, 0.92);
        text = state_.hint->text;
    } else {
        const Readability status = readability(state_.points);
        p.setPen(Qt::NoPen);
        p.setBrush(status.dot);
        p.drawEllipse(QRectF(c.left() + 12, c.center().y() - 3.5, 7, 7));
        text = status.text;
    }
    const QFont font = chipFont(p.device());
    const QFontMetricsF m(font, p.device());
    p.setFont(font);
    p.setPen(white(0.92));
    // The size in the status ticks while the frame is resized: its digits keep their places.
    Theme::drawTicking(p, QPointF(c.left() + 28, c.center().y() - m.height() / 2 + m.ascent()),
                       QString::fromStdString(text));

    const struct {
        QRectF rect;
        const FrameHint& hint;
        double size;
    } buttons[] = {{l.spark, FrameHints::suggest(), 11.5}, {l.hide, FrameHints::close(), 9.5}};
    for (const auto& b : buttons) {
        // A button lights up when the chip shows its hint. The whole value is compared, so the
        // hints of the two buttons must differ.
        const bool hot = state_.hint && *state_.hint == b.hint;
        p.setPen(QPen(white(hot ? 0.22 : 0.1), 1));
        p.setBrush(gray(hot ? 0.2 : 0.07, 0.9));
        p.drawEllipse(b.rect);
        Symbols::draw(p, b.hint.symbol, b.size, b.rect.center(), Qt::white, 0.92);
    }
}

}  // namespace tavo::app
