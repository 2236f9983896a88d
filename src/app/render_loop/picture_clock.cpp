#include "app/render_loop/picture_clock.h"

#include <algorithm>

namespace tavo::app {

double PictureClock::stamp(std::optional<double> newest, double composed) {
    double t = composed;
    if (newest && (!last_ || *newest > *last_))
        t = std::clamp(*newest, composed - maxLag, composed);
    else if (last_)
        t = *last_ + (composed - lastComposed_);
    if (last_) t = std::max(t, *last_ + minStep);
    last_ = t;
    lastComposed_ = composed;
    return t;
}

}  // namespace tavo::app
