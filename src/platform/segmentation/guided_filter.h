#pragma once

#include <opencv2/core.hpp>

namespace tavo::segmentation {

// The planes one run of the guided filter works in. A caller that filters picture after picture
// keeps one and hands it back each time: at a mask's size each plane is about a megabyte, which the
// allocator maps afresh for every run, and touching that fresh memory page by page cost more than
// the filter's arithmetic.
// The filter takes a plane over once what it held is no longer read, so the set comes to 18 planes
// of the picture's size in floats.
struct GuidedFilterPlanes {
    cv::Mat guide8[3], guide[3], src, meanSrc, meanGuide[3], covGuideSrc[3], covGuide[3][3], product;
};

// The guided filter (He, Sun and Tang): the 8-bit one-channel `src` smoothed along the edges of
// the 8-bit BGR picture `guide`. In each window of 2 radius + 1 pixels the output is a linear
// function of the guide's three channels fitted to `src` by least squares, `eps` (in 8-bit levels
// squared) holding the fit back where the guide barely changes; each pixel takes the mean of the
// fits of the windows around it.
// Written here because the library that has it loads some hundred libraries the engine never uses.
cv::Mat guidedFilter(const cv::Mat& guide, const cv::Mat& src, int radius, double eps);
// The same, working in `planes` (whatever they held before); the result is a picture of its own.
cv::Mat guidedFilter(const cv::Mat& guide, const cv::Mat& src, int radius, double eps, GuidedFilterPlanes& planes);

}  // namespace tavo::segmentation
