// The rules of the "home" frame, the part of the screen the studio captures: where it starts,
// how it is stored, how it keeps the layout's aspect, how a drag snaps to screen and window
// edges, how a resize and a scale are bounded, and the ideal zoom at which screen text reads well
// on a phone. Pure functions of their inputs; the controller keeps the state and calls them.
// Home coordinates: points of the studio's screen, origin at its top-left corner, y downwards.
#pragma once

#include <optional>
#include <vector>

#include "app/model/geometry.h"

namespace tavo::app::HomeFrame {

inline constexpr double kAspectWithoutScreen = 0.5625;
inline constexpr double kScreenTextPoints = 14;
inline constexpr double kPhoneTextPoints = 11.5;
inline constexpr double kPhonePointsPerPixel = 402.0 / 1080.0;
inline constexpr double kFirstHeightShare = 0.88;
inline constexpr double kAspectTolerance = 0.002;
inline constexpr double kSnapDistance = 10;         // a snap needs strictly less
inline constexpr double kSmallestWindowSide = 120;  // a snap target must be larger on both sides
inline constexpr double kSmallestWindowOpacity = 0.1;
inline constexpr double kSmallestHeight = 220;
inline constexpr double kIdealSnap = 14;
inline constexpr double kZoomedTolerance = 2;
inline constexpr double kSaveDelay = 0.4;  // seconds after the last scale step

// Width over height of the layout's screen slot, or 9:16 when the layout shows no screen.
double aspect(const Slots& slots);
// The frame height at which 14-point screen text shows 11.5 points high on the phone.
double idealHeight(const Slots& slots);

// The frame for a screen of W x H points: the stored fractions when there are exactly four,
// else a first frame centred on the screen; then fitted to the aspect.
Rect restore(const std::optional<std::vector<double>>& stored, const Slots& slots, double W, double H);
// The fractions to store; nothing when the screen or the frame has no width.
std::optional<std::vector<double>> stored(const Rect& home, double W, double H);
// The frame reshaped to the aspect about its centre and kept on the screen; nothing when it
// already has the aspect (or no height).
std::optional<Rect> fitAspect(const Rect& home, double aspect, double W, double H);

// A window of another program as the window list reports it, in the display's own points.
struct Window {
    Rect bounds;
    int layer = 0;      // 0 for normal windows; docks, panels and desktops are not 0
    bool ours = false;  // belongs to this process
    std::optional<double> opacity;
};
// The windows that give snap edges, front-most first, moved into the display's local
// coordinates and cut to it. `display` is the display's bounds in the same space as the windows.
std::vector<Rect> snapTargets(const std::vector<Window>& windows, const Rect& display);

struct SnapEdges {
    std::vector<double> x, y;
};
// The screen's edges, then each window's two edges per axis, then the lower edge of a menu bar.
SnapEdges snapEdges(double W, double H, const std::vector<Rect>& windows, double menuBarHeight = 0);
// The offset that moves the nearer of [low, high] onto an edge closer than the snap distance;
// the smallest wins, the first in list order among equals.
std::optional<double> snapOffset(const std::vector<double>& edges, double low, double high);

struct Step {
    Rect home;
    bool snapped = false;  // this step is snapped
    bool tap = false;      // this step entered a snap: one tactile tap
};
Step drag(const Rect& proposed, const SnapEdges& edges, bool wasSnapped, double W, double H);
Step resize(double anchorX, double anchorY, double pointerX, double pointerY, double aspect, double ideal,
            bool wasSnapped, double W, double H);
Rect scale(const Rect& home, double factor, double aspect, double W, double H);

struct Zoom {
    Rect glide;                    // where the frame glides to
    std::optional<Rect> unzoomed;  // the frame to return to on the next zoom
};
// A double-click: to the ideal height about the centre, or back to the frame before it when the
// frame is still at the zoomed size.
Zoom zoom(const Rect& home, const std::optional<Rect>& unzoomed, double ideal, double aspect, double W, double H);

// One tick of a glide: the frame moved towards the target by 1 - e^(-8 dt) of the remaining
// way (dt kept within 1 ms and 50 ms); `arrived` once the summed distance is under half a point,
// and the frame is then the target.
struct Glide {
    Rect home;
    bool arrived = false;
};
Glide glideStep(const Rect& home, const Rect& target, double dt);

}  // namespace tavo::app::HomeFrame
