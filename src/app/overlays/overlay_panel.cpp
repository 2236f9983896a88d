#include "app/overlays/overlay_panel.h"

#include <algorithm>

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>

#include "app/theme/theme.h"
#include "platform/x11_windows/x11_windows.h"

namespace tavo::app {
namespace {

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Hands Qt's own X connection to the window services once, so that shape requests follow the
// requests that created the windows on the same connection.
void shareDisplay() {
    static bool done = false;  // process-wide: Qt has one X connection per process, handed over once
    if (done || !onX11()) return;
    done = true;
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        X11Windows::useDisplay(x11->display());
}

std::vector<X11Windows::Box> boxes(const std::vector<QRect>& rects, double ratio) {
    std::vector<X11Windows::Box> out;
    for (const QRect& r : rects) {
        const QRect p(
            QPoint(int(std::floor(r.left() * ratio)), int(std::floor(r.top() * ratio))),
            QPoint(int(std::ceil((r.right() + 1) * ratio)) - 1, int(std::ceil((r.bottom() + 1) * ratio)) - 1));
        out.push_back({p.x(), p.y(), p.width(), p.height()});
    }
    return out;
}

}  // namespace

void PanelStack::restack() const {
    std::vector<OverlayPanel*> panels = panels_;
    std::stable_sort(panels.begin(), panels.end(),
                     [](const OverlayPanel* a, const OverlayPanel* b) { return a->level() < b->level(); });
    for (OverlayPanel* p : panels)
        if (p->isVisible()) p->raise();
}

OverlayPanel::OverlayPanel(PanelStack& stack, int level, Input input) : QWidget(nullptr), stack_(stack), level_(level) {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                            Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint | Qt::WindowDoesNotAcceptFocus;
    if (input == Input::none) flags |= Qt::WindowTransparentForInput;
    setWindowFlags(flags);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    // Qt shows hover texts only in the active window, and a panel is never made active: without
    // this no control on a panel ever explains itself.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 10, 10);
    shareDisplay();
    stack_.panels_.push_back(this);
}

OverlayPanel::~OverlayPanel() {
    auto& panels = stack_.panels_;
    panels.erase(std::remove(panels.begin(), panels.end(), this), panels.end());
    if (fade_) fade_->stop();
}

void OverlayPanel::fade(double to, double duration, std::function<void()> then) {
    to = std::clamp(std::isfinite(to) ? to : 0.0, 0.0, 1.0);
    const std::uint64_t mine = ++generation_;
    if (fade_) {
        // Stopping emits no `finished`, and the old completion is bound to an older number.
        fade_->stop();
        fade_->deleteLater();
        fade_ = nullptr;
    }
    if (!(duration > 0) || !std::isfinite(duration)) {
        setWindowOpacity(to);
        if (then) then();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(windowOpacity());
    animation->setEndValue(to);
    animation->setDuration(std::max(1, int(std::lround(duration * 1000))));
    animation->setEasingCurve(Theme::easeInOut());
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setWindowOpacity(v.toDouble()); });
    connect(animation, &QVariantAnimation::finished, this, [this, mine, to, then = std::move(then)] {
        if (mine != generation_) return;
        setWindowOpacity(to);
        if (fade_) fade_->deleteLater();
        fade_ = nullptr;
        if (then) then();
    });
    fade_ = animation;
    animation->start();
}

void OverlayPanel::orderFront() {
    if (!isVisible()) show();
    stack_.restack();
}

void OverlayPanel::orderOut() { hide(); }

void OverlayPanel::setInputRegion(const std::optional<std::vector<QRect>>& region) {
    if (region == inputRegion_) return;
    inputRegion_ = region;
    applyShapes();
}

void OverlayPanel::setVisibleShape(const std::optional<std::vector<QRect>>& shape) {
    if (shape == visibleShape_) return;
    visibleShape_ = shape;
    applyShapes();
}

namespace {

// What a shape shows of a window of this size, in the window's own pixels.
std::vector<QRect> shown(QSize size, const std::optional<std::vector<QRect>>& shape) {
    const QRect all(QPoint(0, 0), size);
    if (!shape) return all.isEmpty() ? std::vector<QRect>{} : std::vector<QRect>{all};
    std::vector<QRect> out;
    for (const QRect& r : *shape)
        if (const QRect part = r.intersected(all); !part.isEmpty()) out.push_back(part);
    return out;
}

}  // namespace

std::vector<OverlayPanel::Placement> OverlayPanel::steps(const Placement& from, const Placement& to) {
    if (from.geometry == to.geometry || from.shape == to.shape) return {to};
    // First only what both shapes show, so neither the move nor the resize uncovers anything;
    // then the new place; then the new shape.
    std::vector<QRect> both;
    for (const QRect& a : shown(from.geometry.size(), from.shape))
        for (const QRect& b : shown(to.geometry.size(), to.shape))
            if (const QRect part = a.intersected(b); !part.isEmpty()) both.push_back(part);
    return {{from.geometry, both}, {to.geometry, both}, to};
}

void OverlayPanel::place(const QRect& geometry, const std::optional<std::vector<QRect>>& shape) {
    for (const Placement& step : steps({this->geometry(), visibleShape_}, {geometry, shape})) {
        if (this->geometry() != step.geometry) setGeometry(step.geometry);
        setVisibleShape(step.shape);
    }
}

bool OverlayPanel::translucencyBlends() {
    if (!onX11()) return true;
    shareDisplay();
    return X11Windows::compositingManagerRunning().value_or(false);
}

void OverlayPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A shown window may be a new native window: its shapes are set again.
    applyShapes();
}

void OverlayPanel::applyShapes() {
    if (!onX11() || !testAttribute(Qt::WA_WState_Created)) return;
    const auto window = static_cast<std::uint64_t>(winId());
    const double ratio = devicePixelRatioF();
    if (!windowFlags().testFlag(Qt::WindowTransparentForInput))
        X11Windows::setInputRegion(window, inputRegion_ ? std::optional(boxes(*inputRegion_, ratio)) : std::nullopt);
    X11Windows::setVisibleShape(window, visibleShape_ ? std::optional(boxes(*visibleShape_, ratio)) : std::nullopt);
}

KeyPanel::KeyPanel(PanelStack& stack, int level) : OverlayPanel(stack, level) {
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
    setAttribute(Qt::WA_X11DoNotAcceptFocus, false);
}

void KeyPanel::makeKey() {
    activateWindow();
    raise();
}

}  // namespace tavo::app
