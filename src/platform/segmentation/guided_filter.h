#pragma once

#include <opencv2/core.hpp>

namespace tavo::segmentation {

// The guided filter (He, Sun and Tang): the 8-bit one-channel `src` smoothed along the edges of
// the 8-bit BGR picture `guide`. In each window of 2 radius + 1 pixels the output is a linear
// function of the guide's three channels fitted to `src` by least squares, `eps` (in 8-bit levels
// squared) holding the fit back where the guide barely changes; each pixel takes the mean of the
// fits of the windows around it.
// Written here because the library that has it loads some hundred libraries the engine never uses.
cv::Mat guidedFilter(const cv::Mat& guide, const cv::Mat& src, int radius, double eps);

}  // namespace tavo::segmentation
