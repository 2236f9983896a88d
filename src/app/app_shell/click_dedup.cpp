#include "app/app_shell/click_dedup.h"

#include <cmath>

namespace tavo::app {

bool ClickDedup::accept(double x, double y, double t) {
    // A report that arrives out of order (earlier than the last one) is still the same press.
    if (last_ && std::abs(t - last_->t) <= window && std::hypot(x - last_->x, y - last_->y) <= reach) return false;
    last_ = Seen{x, y, t};
    return true;
}

}  // namespace tavo::app
