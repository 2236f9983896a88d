// Small arithmetic shared by the song analysis and the drop scorer.
#pragma once

#include <cstddef>
#include <vector>

namespace tavo::SongMath {

// Nearest-rank percentile: the sorted element at min(n-1, floor(p*(n-1) + 0.5)); 0 when empty.
double percentile(std::vector<double> values, double p);

// Centred moving average over `window` samples via prefix sums; unchanged when window < 2.
std::vector<double> smooth(const std::vector<double>& values, long window);

struct Fit {
    double slope = 0;  // per sample
    double r = 0;      // correlation coefficient
};
// Least-squares line through (index, value).
Fit fit(const std::vector<double>& values);

// True when TAVOCUT_DEBUG is present in the environment (read once).
bool debug();

// Half away from zero to `decimals` places.
double round(double value, int decimals);

}  // namespace tavo::SongMath
