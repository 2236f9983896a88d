/*
 * Turns mouse, wheel and pinch input over the picture into preference changes, and draws the
 * bubble outline and the divider grip. A press records its target and a copy of the preferences.
 * Moves compute new values from that start and write them through Studio, whose prefsChanged
 * signal schedules the repaint. The end of a gesture flushes the store once. This works only in
 * the framing phase; leaving it ends whatever gesture is under way.
 */
#include "app/monitor/layout_handles.h"

#include <cmath>

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

namespace tavo::app {

using namespace HandleRules;

LayoutHandles::LayoutHandles(Studio& studio, QWidget* parent)
    : QWidget(parent),
      studio_(studio),
      swap_(
          this, Motion::studio(),
          [this](double) {
              update();
              Q_EMIT cardsMoved();
          },
          1) {
    setFixedSize(int(pictureWidth), int(pictureHeight));
    // Without tracking, move events would arrive only while a button is held, and hoverAt would
    // not follow a free pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    wheelEnd_.setSingleShot(true);
    // Wheel events are not relied on to announce an end, so a pause in them counts as the end of
    // the resize.
    wheelEnd_.setInterval(wheelPauseMs);
    connect(&wheelEnd_, &QTimer::timeout, this, [this] { endPinch(); });
    connect(&studio_, &Studio::phaseChanged, this, [this] { followPhase(); });
    connect(&studio_, &Studio::prefsChanged, this, [this] { update(); });
    followPhase();
}

void LayoutHandles::followPhase() {
    const bool framing = studio_.phase() == Phase::framing;
    // Outside framing the pointer reaches the views below and nothing is drawn.
    setAttribute(Qt::WA_TransparentForMouseEvents, !framing);
    // A gesture cut off by a phase change is finished here, since its release may never reach a
    // widget that now lets the mouse through. Ending it also flushes what it had already written.
    if (!framing) {
        endGesture();
        endPinch();
        hoverBubble_ = hoverDivider_ = false;
        unsetCursor();
    }
    update();
}

void LayoutHandles::write(const Prefs& prefs) { studio_.setPrefs(prefs); }

void LayoutHandles::hoverAt(QPointF pos) {
    const Target t = targetAt(studio_.prefs(), pos.x(), pos.y(), width());
    const bool bubble = t == Target::bubble, divider = t == Target::divider;
    // The tooltip is set before the early return because moving between the window and the swap
    // area changes neither hover flag.
    setToolTip(bubble                  ? QStringLiteral("Drag to move · pinch to resize")
               : t == Target::swapArea ? QStringLiteral("Double-click to swap")
                                       : QString());
    if (bubble == hoverBubble_ && divider == hoverDivider_) return;
    hoverBubble_ = bubble;
    if (divider != hoverDivider_) {
        hoverDivider_ = divider;
        // The cursor belongs to this widget alone, so nothing is left pushed when it goes away.
        if (divider)
            setCursor(Qt::SizeVerCursor);
        else
            unsetCursor();
    }
    update();
}

void LayoutHandles::leaveEvent(QEvent*) {
    // During a drag the pointer may leave the widget; the highlight and cursor stay until the
    // release, which calls hoverAt again.
    if (pressed_) return;
    hoverBubble_ = hoverDivider_ = false;
    unsetCursor();
    update();
}

void LayoutHandles::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = targetAt(studio_.prefs(), event->position().x(), event->position().y(), width());
    pressAt_ = event->position();
    moved_ = false;
    pressPrefs_ = studio_.prefs();
    if (*pressed_ == Target::window || *pressed_ == Target::swapArea) windowDrag_.press(this, event->globalPosition());
}

void LayoutHandles::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) {
        hoverAt(event->position());
        return;
    }
    // The offset is measured from the press and not from the last event, as the drag functions
    // expect the whole movement.
    const QPointF d = event->position() - pressAt_;
    // A gesture starts after one point of movement, so a click is never a drag.
    if (!moved_ && std::hypot(d.x(), d.y()) < 1) return;
    moved_ = true;
    switch (*pressed_) {
    case Target::window:
    case Target::swapArea:
        windowDrag_.move(event->globalPosition());
        return;
    case Target::bubble: {
        // The start value also marks that this gesture wrote something; endGesture reads it to
        // decide whether to flush.
        if (!bubbleStart_) bubbleStart_ = Point{pressPrefs_.bubbleX, pressPrefs_.bubbleY};
        const Point p = draggedBubble(*bubbleStart_, pressPrefs_.bubbleSize, d.x(), d.y(), width(), height());
        Prefs next = studio_.prefs();
        next.bubbleX = p.x;
        next.bubbleY = p.y;
        write(next);
        break;
    }
    case Target::divider: {
        if (!ratioStart_) ratioStart_ = pressPrefs_.splitRatio;
        const auto line = divider(Geometry::slots(pressPrefs_), width());
        // Only the ratio is replaced in the current preferences, so another setting changed during
        // the drag is not undone by the copy taken at the press.
        Prefs next = studio_.prefs();
        next.splitRatio = draggedRatio(*ratioStart_, d.y(), pressPrefs_.style, !line || line->screenOnTop, width());
        write(next);
        break;
    }
    }
    update();
}

void LayoutHandles::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    endGesture();
    hoverAt(event->position());
}

void LayoutHandles::endGesture() {
    // Has to be read before the resets below, which clear both start values.
    const bool wrote = bubbleStart_ || ratioStart_;
    pressed_.reset();
    bubbleStart_.reset();
    ratioStart_.reset();
    windowDrag_.release();
    // The values were kept in memory during the gesture; the file gets them once at its end.
    if (wrote) studio_.store().flush();
    update();
}

void LayoutHandles::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The second press of a double-click is a press too: it may begin a drag.
    mousePressEvent(event);
    if (targetAt(studio_.prefs(), event->position().x(), event->position().y(), width()) != Target::swapArea) return;
    Prefs next = studio_.prefs();
    next.cameraOnTop = !next.cameraOnTop;
    // Both cards slide from where they stand now (a swap during a swap turns back smoothly).
    swapFrom_ = cardsInMotion().value_or(Geometry::slots(studio_.prefs()));
    // The write comes after swapFrom_ is taken: it changes the layout that cardsInMotion and
    // Geometry::slots read, so taken later the slide would start from its own destination.
    write(next);
    studio_.store().flush();
    swap_.set(0);
    swap_.moveTo(1);
}

// Blends from the stored start towards the slots of the current preferences, so a change made
// during the slide moves its destination. Nothing is returned at rest, and callers then use the
// plain slots.
std::optional<Slots> LayoutHandles::cardsInMotion() const {
    if (!swap_.running()) return std::nullopt;
    return Motion::between(swapFrom_, Geometry::slots(studio_.prefs()), swap_.value());
}

// The product of the magnifications is kept unclamped and applied to the start size. From 0.3, a
// factor of 2 asks for 0.6 and gives 0.5; a following factor of 0.5 brings the product back to 1
// and the size back to 0.3.
void LayoutHandles::pinch(double magnification) {
    if (studio_.prefs().layout != Layout::screen || !Geometry::slots(studio_.prefs()).camera) return;
    if (!sizeStart_) {
        sizeStart_ = studio_.prefs().bubbleSize;
        wheelMagnification_ = 1;
    }
    wheelMagnification_ *= magnification;
    Prefs next = studio_.prefs();
    next.bubbleSize = pinchedBubble(*sizeStart_, wheelMagnification_);
    write(next);
    update();
}

// Both the wheel timer and the end of a native gesture may lead here; without a start size there
// is nothing to finish, so a second call does not flush again.
void LayoutHandles::endPinch() {
    if (!sizeStart_) return;
    sizeStart_.reset();
    wheelMagnification_ = 1;
    studio_.store().flush();
    update();
}

void LayoutHandles::wheelEvent(QWheelEvent* event) {
    const QPointF at = event->position();
    // A resize already under way keeps taking wheel events even if the bubble has shrunk away from
    // under the pointer. Otherwise the event is ignored, so that a parent may handle it.
    if (targetAt(studio_.prefs(), at.x(), at.y(), width()) != Target::bubble && !sizeStart_) {
        event->ignore();
        return;
    }
    // A usual wheel notch reports 120. Finer wheels send parts of it, and the power makes two
    // events of 60 resize as much as one of 120.
    const double clicks = event->angleDelta().y() / 120.0;
    if (clicks != 0) pinch(std::pow(wheelStep, clicks));
    // Each wheel event restarts the timer, so the resize ends only after a full pause without one.
    wheelEnd_.start();
    event->accept();
}

bool LayoutHandles::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(event);
        // The zoom value is the change since the previous event, so 0.05 becomes a factor of 1.05
        // for pinch to multiply in.
        if (g->gestureType() == Qt::ZoomNativeGesture)
            pinch(1 + g->value());
        else if (g->gestureType() == Qt::EndNativeGesture)
            endPinch();
        return true;
    }
    return QWidget::event(event);
}

void LayoutHandles::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter);
}

void LayoutHandles::paint(QPainter& painter) const {
    if (studio_.phase() != Phase::framing) return;
    painter.setRenderHint(QPainter::Antialiasing);
    const Prefs& prefs = studio_.prefs();
    // Uses the moving cards during a swap, so the grip follows the gap that is on screen and not
    // its final place.
    const Slots slots = cardsInMotion().value_or(Geometry::slots(prefs));
    if (prefs.layout == Layout::screen && slots.camera && (hoverBubble_ || bubbleActive())) {
        const Rect c = onLayer(*slots.camera, width());
        QPen pen(QColor(255, 255, 255, int(0.7 * 255)), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setDashPattern({3, 3});
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The stroke lies inside the circle's border.
        painter.drawEllipse(QRectF(c.x + 0.5, c.y + 0.5, c.width - 1, c.height - 1));
    }
    if (prefs.layout == Layout::split && (hoverDivider_ || dividerActive())) {
        if (const auto d = divider(slots, width())) {
            const QRectF grip(width() / 2.0 - 18, d->y - 2.5, 36, 5);
            // The largest rectangle is drawn first and the smaller ones over it, so the faint
            // layers add up and the shadow darkens towards the grip.
            for (int i = 3; i >= 1; --i) {  // a soft shadow of radius 3
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(0, 0, 0, int(0.4 * 255 / 3)));
                painter.drawRoundedRect(grip.adjusted(-i, -i, i, i), 2.5 + i, 2.5 + i);
            }
            painter.setBrush(QColor(255, 255, 255, int(0.95 * 255)));
            painter.drawRoundedRect(grip, 2.5, 2.5);
        }
    }
}

}  // namespace tavo::app
