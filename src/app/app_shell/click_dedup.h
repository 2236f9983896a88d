// One press of the mouse button can reach the studio more than once: the X server's raw input
// events report every press on the display, the app's own windows included, and Qt reports the
// presses on those windows again (once for each widget the press passes on to). The click zoom
// must see each press once, or it would restart its hold for a press it already followed.
#pragma once

#include <optional>

namespace tavo::app {

class ClickDedup {
public:
    // Two reports of one press come within this many seconds of each other...
    static constexpr double window = 0.15;
    // ...and this many points apart (the pointer moved a little between the two readings).
    static constexpr double reach = 6;

    // Whether a press at (x, y) at monotonic time t is one not seen yet; remembered when it is.
    bool accept(double x, double y, double t);

private:
    struct Seen {
        double x, y, t;
    };
    std::optional<Seen> last_;
};

}  // namespace tavo::app
