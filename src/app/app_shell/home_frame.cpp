/*
 * Computes each new home frame from the values passed in and keeps no state, so the caller must
 * hand back what an earlier call returned: the snapped flag for drag and resize, the unzoomed
 * frame for zoom. Most paths choose a height, derive the width from the aspect, place the frame
 * and finish by clamping it to the screen. Snapping while dragging runs from snapTargets through
 * snapEdges to snapOffset.
 */
#include "app/app_shell/home_frame.h"

#include <algorithm>
#include <cmath>

namespace tavo::app::HomeFrame {
namespace {
Rect centred(double cx, double cy, double w, double h) { return {cx - w / 2, cy - h / 2, w, h}; }
Rect bounded(const Rect& r, double W, double H) { return r.clamped({0, 0, W, H}); }
}  // namespace

double aspect(const Slots& slots) {
    if (slots.screen && slots.screen->height > 0) return slots.screen->width / slots.screen->height;
    return kAspectWithoutScreen;
}

double idealHeight(const Slots& slots) {
    const double slotWidth = slots.screen ? slots.screen->width : canvasWidth;
    const double idealWidth = slotWidth * kScreenTextPoints * kPhonePointsPerPixel / kPhoneTextPoints;
    return idealWidth / aspect(slots);
}

Rect restore(const std::optional<std::vector<double>>& s, const Slots& slots, double W, double H) {
    Rect home;
    if (s && s->size() == 4) {
        const auto& v = *s;
        home = {v[0] * W, v[1] * H, v[2] * W, v[3] * H};
    } else {
        const double h = std::min(kFirstHeightShare * H, idealHeight(slots));
        home = centred(W / 2, H / 2, h * aspect(slots), h);
    }
    // An empty result means that the aspect already holds, so home is kept as it is.
    return fitAspect(home, aspect(slots), W, H).value_or(home);
}

std::optional<std::vector<double>> stored(const Rect& home, double W, double H) {
    // Written as negated comparisons so that NaN is refused as well as zero and negative sizes.
    if (!(W > 0) || !(H > 0) || !(home.width > 0)) return std::nullopt;
    return std::vector<double>{home.minX() / W, home.minY() / H, home.width / W, home.height / H};
}

std::optional<Rect> fitAspect(const Rect& home, double a, double W, double H) {
    if (!(home.height > 0) || std::abs(home.width / home.height - a) <= kAspectTolerance) return std::nullopt;
    double h = home.height, w = a * h;
    // The height is kept unless the width would overflow: with W 1000, aspect 1.6 and height 700
    // the width would be 1120, so the height drops to 625.
    if (W < w) {
        h = W / a;
        w = a * h;
    }
    return bounded(centred(home.midX(), home.midY(), w, h), W, H);
}

std::vector<Rect> snapTargets(const std::vector<Window>& windows, const Rect& display) {
    std::vector<Rect> out;
    for (const Window& win : windows) {
        if (win.layer != 0 || win.ours) continue;
        // A window that reports no opacity is accepted.
        if (win.opacity && !(*win.opacity > kSmallestWindowOpacity)) continue;
        // Size is judged before cutting, so a large window mostly off the display still gives
        // edges.
        if (!(win.bounds.width > kSmallestWindowSide) || !(win.bounds.height > kSmallestWindowSide)) continue;
        const Rect local{win.bounds.x - display.x, win.bounds.y - display.y, win.bounds.width, win.bounds.height};
        const Rect cut = local.intersected({0, 0, display.width, display.height});
        if (cut.isEmpty()) continue;
        out.push_back(cut);
    }
    return out;
}

SnapEdges snapEdges(double W, double H, const std::vector<Rect>& windows, double menuBarHeight) {
    SnapEdges e{{0, W}, {0, H}};
    for (const Rect& r : windows) {
        e.x.push_back(r.minX());
        e.x.push_back(r.maxX());
        e.y.push_back(r.minY());
        e.y.push_back(r.maxY());
    }
    if (menuBarHeight > 0) e.y.push_back(menuBarHeight);
    return e;
}

std::optional<double> snapOffset(const std::vector<double>& edges, double low, double high) {
    std::optional<double> best;
    for (double e : edges) {
        for (double m : {low, high}) {
            const double d = e - m;
            // The strict comparison keeps the earlier edge on a tie. With edges 0 and 100, low 4
            // and high 97, the offsets -4 and 3 are both in reach and 3 wins.
            if (std::abs(d) < kSnapDistance && (!best || std::abs(d) < std::abs(*best))) best = d;
        }
    }
    return best;
}

// The axes snap independently, and one snapped axis is enough to set the flag. Going from one edge
// straight to another gives no second tap, because wasSnapped is still true.
Step drag(const Rect& proposed, const SnapEdges& edges, bool wasSnapped, double W, double H) {
    const auto dx = snapOffset(edges.x, proposed.minX(), proposed.maxX());
    const auto dy = snapOffset(edges.y, proposed.minY(), proposed.maxY());
    Rect r = proposed;
    r.x += dx.value_or(0);
    r.y += dy.value_or(0);
    const bool now = dx || dy;
    return {bounded(r, W, H), now, now && !wasSnapped};
}

Step resize(double ax, double ay, double px, double py, double a, double ideal, bool wasSnapped, double W, double H) {
    // The larger demand of the two axes sets the height: with aspect 0.5, a pointer 200 across and
    // 300 down from the anchor gives max(300, 400) = 400.
    double h = std::max(std::abs(py - ay), std::abs(px - ax) / a);
    h = std::max(h, kSmallestHeight);
    // The screen limits follow the minimum, so on a very small screen they win.
    h = std::min(h, H);
    h = std::min(h, W / a);
    bool now = false;
    if (std::abs(h - ideal) < kIdealSnap && ideal <= H) {
        h = ideal;
        now = true;
    }
    const double w = a * h;
    // The frame grows from the anchor towards the side the pointer is on.
    const double x = px < ax ? ax - w : ax;
    const double y = py < ay ? ay - h : ay;
    return {bounded({x, y, w, h}, W, H), now, now && !wasSnapped};
}

Rect scale(const Rect& home, double factor, double a, double W, double H) {
    double h = home.height * factor;
    h = std::max(h, kSmallestHeight);
    h = std::min(h, H);
    h = std::min(h, W / a);
    // A NaN factor passes through the limits above because comparisons with it are false; the old
    // height is then kept.
    if (!std::isfinite(h)) h = home.height;
    return bounded(centred(home.midX(), home.midY(), a * h, h), W, H);
}

// The height alone tells whether the frame is still zoomed, so moving it does not prevent the
// return, while resizing it beyond the tolerance starts a new zoom that remembers the current
// frame.
Zoom zoom(const Rect& home, const std::optional<Rect>& unzoomed, double ideal, double a, double W, double H) {
    if (unzoomed && std::abs(home.height - ideal) < kZoomedTolerance) return {bounded(*unzoomed, W, H), std::nullopt};
    const double h = std::min({W / a, H, ideal});
    return {bounded(centred(home.midX(), home.midY(), a * h, h), W, H), home};
}

Glide glideStep(const Rect& home, const Rect& target, double dt) {
    // The upper limit on dt means a stalled tick covers at most 1 - e^-0.4, about 33%, of the
    // remaining way.
    const double k = 1 - std::exp(-8 * std::clamp(dt, 0.001, 0.05));
    // Width follows the height through the aspect the target has.
    Rect r{home.x + (target.x - home.x) * k, home.y + (target.y - home.y) * k,
           home.width + (target.width - home.width) * k, home.height + (target.height - home.height) * k};
    const double left = std::abs(target.x - r.x) + std::abs(target.y - r.y) + std::abs(target.height - r.height);
    // The approach is exponential and would never quite end, so the last stretch jumps to the
    // exact target.
    if (left < 0.5) return {target, true};
    return {r, false};
}

}  // namespace tavo::app::HomeFrame
