#pragma once
// Test pictures for the vision services: the public-domain astronaut photo pasted into a dark
// portrait frame at known places, sizes and turns.

#include <string>

#include <opencv2/core.hpp>

#include "platform/image/image.h"

namespace tavo::pictures {

// The face photo: $TAVO_FACE_PNG, else astronaut.png from the sample media folder. Empty when
// neither exists.
std::string facePhotoPath();

// The photo as BGR pixels; fails the calling test (and returns an empty Mat) when missing.
cv::Mat loadFacePhoto();

// Where a pasted photo lands: its centre, its side in pixels, its turn in degrees
// (counter-clockwise as seen).
struct Placement {
    double cx = 540, cy = 960;
    double side = 512;
    double degrees = 0;
};

// A dark frame (BGRA) with the photo pasted as placed.
Image frameWith(const cv::Mat& photo, const Placement& at, int width = 1080, int height = 1920);

// A point of the photo (in its own pixels) mapped into the frame.
cv::Point2d mapPoint(const cv::Mat& photo, const Placement& at, cv::Point2d p);

// A BGRA Image copied from a BGR Mat.
Image fromBgr(const cv::Mat& bgr);

}  // namespace tavo::pictures
