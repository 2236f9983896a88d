/*
 * Keeps one panel between shows and switches it between a full and a compact frame, with Placement
 * working out the geometry. The full-size frame is carried across hiding and compacting in
 * placed_. The first show builds the panel; until then hide, setCompact and bringForward do
 * nothing.
 */
#include "app/monitor/monitor_window.h"

#include <cmath>

#include <QVBoxLayout>

#include "app/monitor/placement.h"

namespace tavo::app {

MonitorWindow::MonitorWindow(PanelStack& panels, Studio& studio, std::function<QWidget*(QWidget*)> content,
                             QObject* parent)
    : QObject(parent), panels_(panels), studio_(studio), content_(std::move(content)) {}

// The panel is not made a child of this object, so it is deleted here; the pointer is null if show
// never ran.
MonitorWindow::~MonitorWindow() { delete panel_.data(); }

void MonitorWindow::build() {
    panel_ = new KeyPanel(panels_, PanelLevel::monitor);
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(0, 0, 0, 0);
    // The content never sizes the panel: its frame is set here only.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    if (content_) {
        if (QWidget* root = content_(panel_)) layout->addWidget(root);
    }
}

// Needs a built panel: callers check panel_ first.
Rect MonitorWindow::frame() const {
    const QRect g = panel_->geometry();
    return {double(g.x()), double(g.y()), double(g.width()), double(g.height())};
}

void MonitorWindow::setFrame(const Rect& r) {
    // Each value rounds to the nearest whole pixel, halves away from zero: 10.5 gives 11, -10.5
    // gives -11.
    panel_->setGeometry(int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.width)),
                        int(std::lround(r.height)));
}

void MonitorWindow::show(const Rect& visible, const Rect& capture) {
    if (!panel_) build();
    const bool wasVisible = panel_->isVisible();
    if (studio_.compact()) {
        // The bar stands under the remembered full frame (or the default place), never as a
        // full-size panel around a small bar.
        const Rect full = placed_ && Placement::meets(*placed_, visible) ? Placement::clampedInto(*placed_, visible)
                                                                         : Placement::besideCapture(visible, capture);
        setFrame(Placement::compacted(full, visible));
    } else {
        const Placement::Shown s = Placement::shown(placed_, visible, capture);
        setFrame(s.frame);
        if (s.compact) {
            // Stored before the flag changes, so whatever reacts to the flag already finds the
            // full frame.
            placed_ = s.remember;
            studio_.setCompact(true);
        }
    }
    // A panel already on screen keeps its opacity, so showing it again does not blink.
    if (!wasVisible) panel_->setWindowOpacity(0);
    panel_->orderFront();
    panel_->fade(1, showFade);
}

void MonitorWindow::hide() {
    if (!panel_) return;
    // While compact, the panel's frame is the bar's, which must not replace the remembered full
    // frame.
    if (!studio_.compact()) placed_ = frame();
    QPointer<KeyPanel> p = panel_;
    // The panel may be destroyed before the fade ends; the guarded pointer is then null.
    panel_->fade(0, hideFade, [p] {
        if (p) p->orderOut();
    });
}

void MonitorWindow::setCompact(bool compact, const Rect& visible) {
    if (!panel_) return;
    const Rect f = frame();
    Rect target;
    if (compact) {
        placed_ = f;
        target = Placement::compacted(f, visible);
    } else {
        target = Placement::expanded(f, placed_, visible);
    }
    QPointer<KeyPanel> p = panel_;
    // The frame jumps only once the panel has faded out, so the change of size is not seen.
    panel_->fade(0, switchOut, [this, p, target] {
        if (!p) return;
        setFrame(target);
        p->fade(1, switchIn);
    });
}

void MonitorWindow::bringForward() {
    if (panel_ && panel_->isVisible()) panel_->orderFront();
}

}  // namespace tavo::app
