// The content of the viewfinder's frame panel: it draws the capture frame (outline, corner
// brackets, thirds grid while dragging, the platform's safe zones, the ideal size, the grip, the
// chip with its hint or readability status and two buttons, the countdown digit) from its
// FrameState, and turns the pointer on the frame into calls on its FrameControls.
//
// The capture frame lies in the view at (26, 52) with the size `regionSize`: 26 points of margin
// at the left, 52 above (room for the chip) and at least 26 on the right and below.
#pragma once

#include <optional>

#include <QPointer>
#include <QWidget>

#include "app/overlays/frame_controls.h"
#include "app/overlays/frame_state.h"

namespace tavo::app {

// Where the pieces of the frame view go for a region size and a phase: the one source of both
// drawing and hit testing, so a click is never tested against a stale picture.
struct FrameLayout {
    static constexpr double marginLeft = 26, marginTop = 52, marginBottom = 26;

    QRectF region;  // the capture frame inside the view
    QRectF chip;    // the hint chip (empty outside framing)
    QRectF spark;   // the find-the-action button (empty outside framing)
    QRectF hide;    // the close button (empty outside framing)

    // A region 4 points wide or narrower is not drawn and has no buttons.
    static FrameLayout of(QSizeF regionSize, Phase phase);
    // The chip's width: the widest of its texts in the chip font, rounded up, plus 40.
    static double chipWidth();
    // Width of the strip above the frame that holds the chip and its buttons, from the frame's
    // left edge less its margin.
    static double chipStripWidth() { return chipWidth() + 94; }
};

class FrameView : public QWidget {
    Q_OBJECT
public:
    struct Zone {
        enum Kind { corner, outside, move, spark, hide } kind = outside;
        int index = -1;  // the corner: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right
        bool operator==(const Zone&) const = default;
    };
    struct Drag {
        enum Kind { move, resize } kind = move;
        QRectF home;     // move: the home frame at mouse-down
        QPointF anchor;  // resize: the corner that stays
        QPointF corner;  // resize: the grabbed corner at mouse-down
    };

    explicit FrameView(QWidget* parent = nullptr);

    void setControls(FrameControls* controls) { controls_ = controls; }
    FrameControls* controls() const { return controls_; }

    const FrameState& state() const { return state_; }
    // Stores the state; returns whether it differed (the view is then scheduled for a redraw).
    bool setState(const FrameState& state);
    QSizeF regionSize() const { return regionSize_; }
    void setRegionSize(QSizeF size);
    FrameLayout layout() const { return FrameLayout::of(regionSize_, state_.phase); }

    // The first corner (in index order) within 28 points of the point, in view coordinates.
    std::optional<int> corner(QPointF p) const;
    Zone zone(QPointF p) const;
    // The hint of the zone under a point in view coordinates (nothing outside).
    std::optional<FrameHint> hint(QPointF p) const;
    // The cursor for a point in view coordinates while no drag runs.
    Qt::CursorShape cursorAt(QPointF p) const;
    // Sets the cursor for the point unless a drag runs.
    void updateCursor(QPointF p);
    Qt::CursorShape cursorShape() const { return cursorShape_; }
    // Sets the view's cursor when it differs from the one set last.
    void setCursorShape(Qt::CursorShape shape);

    const std::optional<Drag>& drag() const { return drag_; }
    // Ends a running drag as a button release does (also for a release that never arrived).
    void endDrag();

    // Draws the whole view into a painter whose origin is the view's top-left corner.
    void paint(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    void press(QPointF p, QPointF global, bool doubleClick);
    void drawGrip(QPainter& p, const QRectF& region) const;
    void drawChip(QPainter& p, const FrameLayout& layout) const;

    QPointer<FrameControls> controls_;
    FrameState state_;
    QSizeF regionSize_;
    std::optional<Drag> drag_;
    QPointF startMouse_;
    Qt::CursorShape cursorShape_ = Qt::ArrowCursor;
};

}  // namespace tavo::app
