/*
 * Holds the home frame and moves it in two ways: drag(), resize() and scale() set it at once,
 * while zoomFrame() and suggest() set a glide target that tick() approaches. HomeFrame computes
 * the geometry and the hooks supply display, windows and feedback; an unset hook is skipped.
 * beginDrag() comes before drag(), which uses the snap edges it gathers. Glides save on arrival
 * and scaling after a delay, but drag() and resize() leave saving to the caller.
 */
#include "app/app_shell/studio_frame.h"

#include "app/model/geometry.h"

namespace tavo::app {
namespace {
QRectF toQ(const Rect& r) { return {r.x, r.y, r.width, r.height}; }
}  // namespace

StudioFrame::StudioFrame(Studio& studio, Hooks hooks, Suggester::Grab grab, QObject* parent)
    : FrameControls(parent), studio_(studio), hooks_(std::move(hooks)), suggester_(std::move(grab)) {
    saveSoon_.setSingleShot(true);
    saveSoon_.setInterval(static_cast<int>(HomeFrame::kSaveDelay * 1000));
    connect(&saveSoon_, &QTimer::timeout, this, [this] { saveHome(); });
}

double StudioFrame::W() const { return hooks_.display ? hooks_.display().width : 0; }
double StudioFrame::H() const { return hooks_.display ? hooks_.display().height : 0; }
double StudioFrame::aspect() const { return HomeFrame::aspect(Geometry::slots(studio_.prefs())); }

QRectF StudioFrame::home() const { return toQ(home_); }

QRectF StudioFrame::live() const {
    // A drag shows the home frame even during a recording, so the rectangle follows the hand and
    // not the crop. A missing or empty crop falls back to it too.
    if (studio_.phase() == Phase::recording && !dragging_ && hooks_.liveCrop)
        if (const auto crop = hooks_.liveCrop(); crop && !crop->isEmpty()) return toQ(*crop);
    return toQ(home_);
}

double StudioFrame::idealHeight() const { return HomeFrame::idealHeight(Geometry::slots(studio_.prefs())); }

void StudioFrame::restoreHome() {
    home_ = HomeFrame::restore(studio_.prefs().home, Geometry::slots(studio_.prefs()), W(), H());
}

void StudioFrame::saveHome() {
    saveSoon_.stop();
    const auto fractions = HomeFrame::stored(home_, W(), H());
    if (!fractions) return;
    Prefs p = studio_.prefs();
    p.home = *fractions;
    studio_.setPrefs(p);
}

void StudioFrame::tick(double dt) {
    if (const auto fitted = HomeFrame::fitAspect(home_, aspect(), W(), H())) {
        home_ = *fitted;
        // The target was worked out for the old aspect, so gliding on would pull the frame back to
        // it.
        glide_.reset();
    }
    if (!glide_) return;
    const auto g = HomeFrame::glideStep(home_, *glide_, dt);
    home_ = g.home;
    if (g.arrived) {
        glide_.reset();
        saveHome();
    }
}

void StudioFrame::beginDrag() {
    dragging_ = true;
    glide_.reset();
    unzoomed_.reset();
    snapped_ = false;
    // Taken once per drag: windows that move or open during it do not change the snap edges.
    edges_ = HomeFrame::snapEdges(W(), H(), hooks_.otherWindows ? hooks_.otherWindows() : std::vector<Rect>{});
}

void StudioFrame::drag(const QRectF& wanted) {
    const auto step =
        HomeFrame::drag({wanted.x(), wanted.y(), wanted.width(), wanted.height()}, edges_, snapped_, W(), H());
    if (step.tap && hooks_.tap) hooks_.tap();
    // Fed back into the next step, which lets HomeFrame tell entering a snap from staying in one.
    snapped_ = step.snapped;
    home_ = step.home;
}

void StudioFrame::resize(QPointF anchor, QPointF toward) {
    const auto step =
        HomeFrame::resize(anchor.x(), anchor.y(), toward.x(), toward.y(), aspect(), idealHeight(), snapped_, W(), H());
    if (step.tap && hooks_.tap) hooks_.tap();
    snapped_ = step.snapped;
    home_ = step.home;
}

void StudioFrame::scale(double factor) {
    home_ = HomeFrame::scale(home_, factor, aspect(), W(), H());
    // Otherwise the next tick would move the frame on towards the old target.
    glide_.reset();
    saveSoon_.start();  // a burst of steps saves once, after the last
}

void StudioFrame::zoomFrame() {
    if (studio_.phase() != Phase::framing || studio_.prefs().layout == Layout::me) return;
    const auto z = HomeFrame::zoom(home_, unzoomed_, idealHeight(), aspect(), W(), H());
    // home_ stays put here; tick() does the moving, and unzoomed_ is kept for the next call.
    glide_ = z.glide;
    unzoomed_ = z.unzoomed;
    if (hooks_.tap) hooks_.tap();
}

void StudioFrame::suggest() {
    if (studio_.phase() != Phase::framing) return;
    FrameSuggestion::Inputs in;
    in.W = W();
    in.H = H();
    in.aspect = aspect();
    in.idealHeight = idealHeight();
    if (hooks_.otherWindows)
        if (const auto windows = hooks_.otherWindows(); !windows.empty()) in.focus = windows.front();
    // The pointer counts only where it lies on the studio's display: on another display it is
    // no hint of where the action is here, and the frame falls back to the display's centre.
    if (hooks_.cursor)
        if (const auto c = hooks_.cursor(); c && c->x() >= 0 && c->x() < in.W && c->y() >= 0 && c->y() < in.H) {
            in.cursorX = c->x();
            in.cursorY = c->y();
        }
    if (hooks_.pulse) hooks_.pulse();
    // The callback runs later and uses this, which holds because suggester_ is a member: its
    // destruction drops results still queued.
    suggester_.request(in, hooks_.ownWindows ? hooks_.ownWindows() : std::vector<Rect>{}, [this](Rect r) {
        glide_ = r;
        if (hooks_.tap) hooks_.tap();
    });
}

void StudioFrame::close() {
    if (hooks_.close) hooks_.close();
}

}  // namespace tavo::app
