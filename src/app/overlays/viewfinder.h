// The on-screen part of framing: a dim panel that darkens the display around the capture frame,
// and a frame panel that draws the frame, its grip, chip and buttons, and takes the pointer only
// on the band around the frame and the chip strip above it, so everything else on the display
// stays clickable. The studio session makes one, shows it when the studio opens, calls update() on every
// display tick and hides it when the studio closes; the viewfinder never changes the frame
// itself, it hands gestures to its FrameControls.
//
// Coordinates: the frames of FrameControls are in the display's points from its top-left corner; the
// panels live in Qt's global desktop space (also top-left, y downward).
#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QRect>

#include "app/overlays/dim_view.h"
#include "app/overlays/frame_controls.h"
#include "app/overlays/frame_view.h"
#include "app/overlays/overlay_panel.h"

class QScreen;

namespace tavo::app {

class Viewfinder : public QObject {
    Q_OBJECT
public:
    // Its panels stand in `panels`.
    explicit Viewfinder(PanelStack& panels);
    ~Viewfinder() override;

    OverlayPanel& dimPanel() { return *dimPanel_; }
    OverlayPanel& framePanel() { return *framePanel_; }
    DimView& dimView() { return *dimView_; }
    FrameView& frameView() { return *frameView_; }

    // Shows the viewfinder on a display (its frame in global coordinates) for `controls`: frames
    // and stacks both panels and, when it was hidden, fades the dim in over 0.5 s. Called again
    // while shown (another display) it frames and stacks them without a fade.
    void show(const QRect& display, FrameControls* controls);
    void show(QScreen* screen, FrameControls* controls);
    // One display tick at `now` (seconds of a monotonic clock).
    void update(double now);
    // Fades both panels out and orders them out; a running drag ends.
    void hide();

    // A take starts in a moment: when it follows the pointer, the frame's marks go now.
    void countdownEnding() { ending_ = true; }
    // When the marks last went at once (the `now` of update()), as a take that follows the
    // pointer starts; nothing while they show.
    std::optional<double> marksGoneAt() const { return marksGoneAt_; }

    bool shown() const { return shown_; }
    double pulseUntil() const { return pulseUntil_; }
    // A frame suggestion pulses the brackets until this time.
    void setPulseUntil(double t) { pulseUntil_ = t; }
    double frameAlpha() const { return frameAlpha_; }
    bool wasGrabbable() const { return wasGrabbable_; }
    // Whether the dim is in use: without a compositing manager a translucent dim would black out
    // the display, so it stays off and the frame shows only its border marks.
    bool dims() const { return blends_; }

    // Where the pointer is, in global coordinates (QCursor::pos unless a test sets another).
    std::function<QPointF()> pointer;
    // Whether a pointer button is held now (nothing when unknown). A drag that sees no button
    // held ends, as if its release had arrived.
    std::function<std::optional<bool>()> buttonDown;

    // The frame in global coordinates for a live frame on the display.
    static QRectF frameOnScreen(const QRect& display, const QRectF& live);
    // The frame panel's rectangle and the frame's size inside it.
    static QRect panelRect(const QRectF& frame);
    static QSizeF regionSize(const QRectF& frame, const QRect& panel);
    // Whether a pointer at `m` grabs the frame: on the band from 24 outside the frame's edge to
    // 8 inside it, or (when `chip`) on the strip above the frame that holds the chip.
    static bool grabs(const QRectF& frame, QPointF m, bool chip);
    // The part of the frame panel that takes clicks: the band and, when `chip`, the strip.
    static std::vector<QRect> grabRegion(const QRectF& frame, const QRect& panel, bool chip);

private:
    PanelStack& panels_;
    QPointer<OverlayPanel> dimPanel_;
    QPointer<OverlayPanel> framePanel_;
    DimView* dimView_ = nullptr;
    FrameView* frameView_ = nullptr;
    QPointer<FrameControls> controls_;
    std::optional<QRect> display_;
    double pulseUntil_ = 0;
    bool shown_ = false;
    double frameAlpha_ = 0;
    bool wasGrabbable_ = false;
    bool blends_ = true;
    std::optional<Phase> lastPhase_;
    bool ending_ = false;
    std::optional<double> marksGoneAt_;
};

}  // namespace tavo::app
