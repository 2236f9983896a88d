/*
 * Provides the order statistics, smoothing, line fitting and rounding for song curves. The numeric
 * helpers keep no state, and empty input gives zeros or an empty series instead of an error.
 */
#include "engine/song/song_math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/model/switches.h"

namespace tavo::SongMath {

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double n1 = static_cast<double>(values.size() - 1);
    // For four values and p = 0.5 this is floor(1.5 + 0.5) = 2, the third smallest: an even count
    // takes the upper middle value.
    double index = std::floor(p * n1 + 0.5);
    if (!(index >= 0)) index = 0;  // p below 0 or NaN: the smallest value
    return values[static_cast<std::size_t>(std::min(n1, index))];
}

std::vector<double> smooth(const std::vector<double>& values, long window) {
    if (window < 2 || values.empty()) return values;
    const long n = static_cast<long>(values.size());
    std::vector<double> prefix(values.size() + 1, 0.0);
    // prefix[i] sums the first i values, so each window costs one subtraction whatever its width.
    for (long i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + values[i];
    std::vector<double> out(values.size());
    for (long i = 0; i < n; ++i) {
        // A window of 4 covers i-2 to i+1. At the ends it shrinks and is divided by its real
        // count, so the edges are not pulled towards 0.
        long lo = std::max(0L, i - window / 2);
        long hi = std::min(n, i + (window + 1) / 2);
        out[i] = (prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo);
    }
    return out;
}

Fit fit(const std::vector<double>& values) {
    const std::size_t n = values.size();
    if (n == 0) return {};
    const double xm = (static_cast<double>(n) - 1) / 2;
    double ym = 0;
    for (double v : values) ym += v;
    ym /= static_cast<double>(n);
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = static_cast<double>(i) - xm, dy = values[i] - ym;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    // A single value has no spread in index, hence no slope.
    if (sxx <= 0) return {};
    // Flat values would divide by zero in r, so they report no correlation.
    return {sxy / sxx, syy > 0 ? sxy / std::sqrt(sxx * syy) : 0.0};
}

bool debug() { return switches().debug; }

double round(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

}  // namespace tavo::SongMath
