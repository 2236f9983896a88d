#pragma once
// OpenCV views of the platform's pictures, for the Linux code of the vision services only.
// Nothing outside src/platform includes this header.

#include <opencv2/core.hpp>

#include "platform/image/image.h"

namespace tavo::cvbridge {

// A cv::Mat sharing the view's bytes (CV_8UC4 or CV_8UC1); read it only.
cv::Mat wrap(const ImageView& view);

// The picture as one channel of luma (a copy for BGRA, a shared view for GRAY8).
cv::Mat luma(const ImageView& view);

// A packed picture copied from an 8-bit one- or four-channel Mat.
Image toImage(const cv::Mat& mat);

}  // namespace tavo::cvbridge
