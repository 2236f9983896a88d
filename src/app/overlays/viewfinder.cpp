#include "app/overlays/viewfinder.h"

#include <algorithm>
#include <cmath>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "app/model/geometry.h"
#include "platform/x11_windows/x11_windows.h"

namespace tavo::app {
namespace {

// Safe-zone bands of each platform's interface, canvas pixels of the 1080 × 1920 picture.
std::optional<std::vector<double>> safeZones(const Prefs& prefs) {
    if (prefs.layout != Layout::screen || prefs.style != FrameStyle::bleed) return std::nullopt;
    double top = 0, bottom = 0;
    switch (prefs.platform) {
    case Platform::reels:
        top = 220, bottom = 420;
        break;
    case Platform::tiktok:
        top = 130, bottom = 330;
        break;
    case Platform::shorts:
        top = 170, bottom = 390;
        break;
    case Platform::none:
        return std::nullopt;
    }
    return std::vector<double>{top / canvasHeight, bottom / canvasHeight, 150 / canvasWidth};
}

bool finite(const QRectF& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// The rectangles covering `outer` less `inner` (inner within outer).
std::vector<QRect> ring(const QRect& outer, const QRect& inner) {
    if (inner.isEmpty()) return {outer};
    return {QRect(outer.left(), outer.top(), outer.width(), inner.top() - outer.top()),
            QRect(outer.left(), inner.bottom() + 1, outer.width(), outer.bottom() - inner.bottom()),
            QRect(outer.left(), inner.top(), inner.left() - outer.left(), inner.height()),
            QRect(inner.right() + 1, inner.top(), outer.right() - inner.right(), inner.height())};
}

QRect outward(const QRectF& r) {
    const int x0 = int(std::floor(r.left())), y0 = int(std::floor(r.top()));
    return QRect(x0, y0, int(std::ceil(r.right())) - x0, int(std::ceil(r.bottom())) - y0);
}
QRect inward(const QRectF& r) {
    const int x0 = int(std::ceil(r.left())), y0 = int(std::ceil(r.top()));
    const int w = int(std::floor(r.right())) - x0, h = int(std::floor(r.bottom())) - y0;
    return w > 0 && h > 0 ? QRect(x0, y0, w, h) : QRect();
}

}  // namespace

Viewfinder::Viewfinder(PanelStack& panels)
    : panels_(panels),
      dimPanel_(new OverlayPanel(panels, PanelLevel::dim, OverlayPanel::Input::none)),
      framePanel_(new OverlayPanel(panels, PanelLevel::frame)) {
    dimPanel_->setObjectName(QStringLiteral("dimPanel"));
    framePanel_->setObjectName(QStringLiteral("framePanel"));
    dimView_ = new DimView(dimPanel_);
    dimView_->setGeometry(0, 0, 0, 0);
    frameView_ = new FrameView(framePanel_);
    auto* layout = new QVBoxLayout(framePanel_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frameView_);
    // Until the studio shows, the frame panel takes no clicks at all.
    framePanel_->setInputRegion(std::vector<QRect>{});
    pointer = [] { return QPointF(QCursor::pos()); };
    buttonDown = []() -> std::optional<bool> {
        if (auto down = X11Windows::pointerButtonDown()) return down;
        return std::nullopt;
    };
}

Viewfinder::~Viewfinder() {
    delete framePanel_.data();
    delete dimPanel_.data();
}

QRectF Viewfinder::frameOnScreen(const QRect& display, const QRectF& live) {
    return QRectF(display.x() + live.x(), display.y() + live.y(), live.width(), live.height());
}

QRect Viewfinder::panelRect(const QRectF& r) {
    const double width = std::max(r.width() + 52, FrameLayout::chipStripWidth());
    return outward(QRectF(r.x() - FrameLayout::marginLeft, r.y() - FrameLayout::marginTop, width,
                          r.height() + FrameLayout::marginTop + FrameLayout::marginBottom));
}

QSizeF Viewfinder::regionSize(const QRectF& r, const QRect& panel) {
    const double width = std::max(r.width() + 52, FrameLayout::chipStripWidth());
    return QSizeF(panel.width() - (width - r.width()),
                  panel.height() - (FrameLayout::marginTop + FrameLayout::marginBottom));
}

bool Viewfinder::grabs(const QRectF& r, QPointF m, bool chip) {
    if (r.adjusted(-24, -24, 24, 24).contains(m) && !r.adjusted(8, 8, -8, -8).contains(m)) return true;
    return chip && QRectF(r.x() - FrameLayout::marginLeft, r.y() - FrameLayout::marginTop,
                          FrameLayout::chipStripWidth(), FrameLayout::marginTop)
                       .contains(m);
}

std::vector<QRect> Viewfinder::grabRegion(const QRectF& r, const QRect& panel, bool chip) {
    const QRectF local = r.translated(-panel.topLeft());
    std::vector<QRect> region = ring(outward(local.adjusted(-24, -24, 24, 24)), inward(local.adjusted(8, 8, -8, -8)));
    if (chip)
        region.push_back(outward(QRectF(local.x() - FrameLayout::marginLeft, local.y() - FrameLayout::marginTop,
                                        FrameLayout::chipStripWidth(), FrameLayout::marginTop)));
    return region;
}

void Viewfinder::show(QScreen* screen, FrameControls* controls) {
    if (screen) show(screen->geometry(), controls);
}

void Viewfinder::show(const QRect& display, FrameControls* controls) {
    controls_ = controls;
    display_ = display;
    frameView_->setControls(controls);
    dimPanel_->setGeometry(display);
    dimView_->setGeometry(0, 0, display.width(), display.height());
    blends_ = OverlayPanel::translucencyBlends();
    if (!shown_) {
        dimPanel_->setWindowOpacity(0);
        framePanel_->setWindowOpacity(0);
        frameAlpha_ = 0;
    }
    if (blends_) {
        dimPanel_->orderFront();
        framePanel_->setVisibleShape(std::nullopt);
    } else {
        dimPanel_->orderOut();
    }
    framePanel_->orderFront();
    if (!shown_ && blends_) dimPanel_->fade(1, 0.5);
    shown_ = true;
}

void Viewfinder::hide() {
    shown_ = false;
    lastPhase_.reset();
    frameView_->endDrag();
    framePanel_->setInputRegion(std::vector<QRect>{});
    OverlayPanel* dim = dimPanel_;
    OverlayPanel* frame = framePanel_;
    dim->fade(0, 0.25, [dim] { dim->orderOut(); });
    frame->fade(0, 0.2, [frame] { frame->orderOut(); });
}

void Viewfinder::update(double now) {
    FrameControls* controls = controls_;
    if (!shown_ || !controls || !display_) return;
    Studio& studio = controls->studio();
    const Phase phase = studio.phase();
    const Prefs& prefs = studio.prefs();
    const bool visible = prefs.layout != Layout::me &&
                         (phase == Phase::framing || phase == Phase::countdown || phase == Phase::recording);

    // Panels are restacked when the phase changes, never on every tick.
    if (lastPhase_ != phase) {
        lastPhase_ = phase;
        panels_.restack();
    }

    // A drag whose button release was lost (a broken grab, a window gone mid-drag) ends here.
    if (frameView_->drag() && buttonDown && buttonDown() == false) frameView_->endDrag();

    // While a take follows the pointer the frame's marks are not on screen at all. The marks
    // move with the view, and a compositing manager paints each move late, so capture clears
    // where they were during the last moment: as the view moves, their last place lies inside
    // it and would be recorded as a black band along its leading edges. The phone shows what is
    // recorded. They go at once, before the view can move.
    // They go a moment before the take starts, so that moment is past by its first picture.
    if (phase != Phase::countdown) ending_ = false;
    const bool following = (phase == Phase::recording || ending_) && prefs.follow;
    const bool marks = visible && !following;
    const double target = marks ? 1 : 0;
    if (target != frameAlpha_) {
        frameAlpha_ = target;
        OverlayPanel* frame = framePanel_;
        if (marks) {
            marksGoneAt_.reset();
            frame->orderFront();
            frame->fade(1, 0.3);
        } else {
            if (following) marksGoneAt_ = now;
            frame->fade(0, following ? 0 : 0.3, [frame] { frame->orderOut(); });
        }
    }

    const QRectF live = controls->live();
    if (!finite(live)) return;
    const QRectF r = frameOnScreen(*display_, live);
    const QRect panel = panelRect(r);
    frameView_->setRegionSize(regionSize(r, panel));
    // While recording nothing of the frame panel lies over the frame: a grab of the screen
    // cannot see beneath our windows, and the picture inside the frame is being recorded.
    // Every pixel the frame touches is left out.
    const QRectF local = r.translated(-panel.topLeft());
    const QRect inside = phase == Phase::recording ? outward(local) : inward(local);
    std::optional<std::vector<QRect>> shape;
    if (!blends_)
        // Only the marks around the frame show: translucent pixels would be black.
        shape = ring(outward(local.adjusted(-6, -6, 6, 6)), inside);
    else if (phase == Phase::recording)
        shape = ring(QRect(QPoint(0, 0), panel.size()), inside);
    framePanel_->place(panel, shape);

    // The dim: a hole over the frame while it shows, the whole display while a take is saved or
    // reviewed, nothing otherwise.
    std::optional<QRectF> hole;
    double amount = 0;
    if (visible) {
        hole = r.translated(-display_->topLeft());
        amount = phase == Phase::recording ? 0.26 : 0.42;
    } else if (phase == Phase::finishing || phase == Phase::review) {
        amount = 0.42;
    }
    dimView_->update(hole, blends_ ? amount : 0);
    // The hole is no part of the dim panel at all, a pixel wider than the frame on each side,
    // so the screen grabbed there is never the dim's. While recording the dim is not shown at
    // all: a grab cannot see beneath it, and as the frame follows the pointer a compositing
    // manager paints the dim's hole a little after it moved, so its edge would reach into the
    // recorded picture.
    if (blends_) {
        const QRect all(QPoint(0, 0), display_->size());
        dimPanel_->setVisibleShape(
            hole ? std::optional(ring(all, outward(hole->adjusted(-1, -1, 1, 1)).intersected(all))) : std::nullopt);
        if (phase == Phase::recording && dimPanel_->isVisible())
            dimPanel_->orderOut();
        else if (phase != Phase::recording && !dimPanel_->isVisible())
            dimPanel_->orderFront();
    }

    // Grabbing: the band around the frame (and the chip strip in framing) takes the pointer.
    const QPointF m = pointer ? pointer() : QPointF();
    const bool possible = visible && (phase == Phase::framing || (phase == Phase::recording && !prefs.follow));
    const bool chip = phase == Phase::framing;
    const bool dragging = controls->dragging();
    const bool grab = dragging || (possible && grabs(r, m, chip));
    // Clicks are taken by region, not by the last tick's pointer test, so a click just outside
    // the band always reaches the window below.
    if (dragging || frameView_->drag())
        framePanel_->setInputRegion(std::nullopt);
    else if (possible)
        framePanel_->setInputRegion(grabRegion(r, panel, chip));
    else
        framePanel_->setInputRegion(std::vector<QRect>{});
    const QPointF inPanel = m - QPointF(panel.topLeft());
    if (grab && !dragging)
        frameView_->updateCursor(inPanel);
    else if (!grab && wasGrabbable_)
        frameView_->setCursorShape(Qt::ArrowCursor);
    wasGrabbable_ = grab;

    FrameState state;
    state.phase = phase;
    state.paused = studio.isPaused();
    state.countdown = phase == Phase::countdown ? studio.countdown() : 0;
    state.dragging = dragging;
    state.hover = grab;
    if (grab && !dragging)
        state.hint = frameView_->hint(inPanel);
    else if (phase == Phase::framing && !studio.learnedFrame())
        state.hint = FrameHints::firstUse();
    state.gripHot = dragging || state.hint == FrameHints::move();
    const Slots slots = Geometry::slots(prefs);
    const double slotWidth = slots.screen ? slots.screen->width : canvasWidth;
    if (live.width() > 0) state.points = std::round(2 * (slotWidth / live.width() * 14 * (402.0 / 1080))) / 2;
    const double pulse = std::max(0.0, (pulseUntil_ - now) / 0.9 * 10);
    state.pulse = std::isfinite(pulse) ? std::round(pulse) / 10 : 0;
    state.safe = safeZones(prefs);
    if (dragging && live.height() > 0) state.ideal = std::round(controls->idealHeight() / live.height() * 100) / 100;
    frameView_->setState(state);
}

}  // namespace tavo::app
