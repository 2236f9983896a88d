/*
 * Computes clamped progress and cubic curves that map 0 to 0 and 1 to 1.
 */
#include "engine/render/easing.h"

#include <algorithm>
#include <cmath>

namespace tavo::Ease {

double progress(double t, double a, double b) {
    // Returning here keeps an empty span from dividing by zero.
    if (b <= a) return t >= a ? 1 : 0;
    return std::clamp((t - a) / (b - a), 0.0, 1.0);
}
double inOutCubic(double p) { return p < 0.5 ? 4 * p * p * p : 1 - std::pow(2 - 2 * p, 3) / 2; }
double outCubic(double p) { return 1 - std::pow(1 - p, 3); }
double inCubic(double p) { return p * p * p; }
double smoothstep(double w) { return w * w * (3 - 2 * w); }

}  // namespace tavo::Ease
