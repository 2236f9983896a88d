/*
 * Stamps each picture from its capture time and the stamp and reading kept from the previous call,
 * so calls must follow picture order.
 */
#include "app/render_loop/picture_clock.h"

#include <algorithm>

namespace tavo::app {

double PictureClock::stamp(std::optional<double> newest, double read, std::optional<double> frameStart) {
    double t = read;
    if (newest && (!last_ || *newest > *last_))
        t = std::clamp(*newest, read - maxLag, read);
    else if (last_)
        t = *last_ + (read - lastRead_);
    if (frameStart && *frameStart <= read) t = std::max(t, *frameStart);
    // Comes last so it overrides the clamp above: 4.9 after a stamp of 5.0 becomes 5.000001.
    if (last_) t = std::max(t, *last_ + minStep);
    last_ = t;
    lastRead_ = read;
    return t;
}

}  // namespace tavo::app
