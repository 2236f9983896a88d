/*
 * Finds a face photo on disk, decodes it and pastes it, scaled and turned, into a dark BGRA frame.
 * Drawing and point mapping build their matrix with one helper, so given the same photo and
 * Placement a mapped point lands where its pixel was drawn.
 */
#include "platform/image/test_pictures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace tavo::pictures {

std::string facePhotoPath() {
    if (const char* p = std::getenv("TAVO_FACE_PNG"); p && *p && std::filesystem::exists(p)) return p;
    if (const char* f = std::getenv("TAVO_FIXTURES"); f && *f) {
        std::string p = std::string(f) + "/astronaut.png";
        if (std::filesystem::exists(p)) return p;
    }
    return {};
}

cv::Mat loadFacePhoto() {
    const std::string path = facePhotoPath();
    if (path.empty()) {
        ADD_FAILURE() << "no face photo: set TAVO_FACE_PNG or make the sample media";
        return {};
    }
    cv::Mat m = cv::imread(path, cv::IMREAD_COLOR);
    if (m.empty()) ADD_FAILURE() << "cannot read " << path;
    return m;
}

static cv::Mat affineFor(const cv::Mat& photo, const Placement& at) {
    // The width alone sets the scale for both axes: a photo 1024 wide with side 512 gets 0.5.
    const double k = at.side / photo.cols;
    cv::Mat m = cv::getRotationMatrix2D({photo.cols / 2.0f, photo.rows / 2.0f}, at.degrees, k);
    // The rotation keeps the photo's centre fixed; this shift moves it to (cx, cy), so a photo 512
    // wide goes 540 - 256 = 284 right.
    m.at<double>(0, 2) += at.cx - photo.cols / 2.0;
    m.at<double>(1, 2) += at.cy - photo.rows / 2.0;
    return m;
}

cv::Point2d mapPoint(const cv::Mat& photo, const Placement& at, cv::Point2d p) {
    const cv::Mat m = affineFor(photo, at);
    return {m.at<double>(0, 0) * p.x + m.at<double>(0, 1) * p.y + m.at<double>(0, 2),
            m.at<double>(1, 0) * p.x + m.at<double>(1, 1) * p.y + m.at<double>(1, 2)};
}

Image fromBgr(const cv::Mat& bgr) {
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    Image out(bgra.cols, bgra.rows, PixelFormat::bgra8);
    for (int y = 0; y < bgra.rows; ++y) std::memcpy(out.row(y), bgra.ptr(y), static_cast<std::size_t>(out.stride()));
    return out;
}

Image frameWith(const cv::Mat& photo, const Placement& at, int width, int height) {
    cv::Mat frame(height, width, CV_8UC3, cv::Scalar(36, 30, 30));
    // The transparent border leaves pixels outside the photo untouched, so the dark fill has to be
    // there first.
    cv::warpAffine(photo, frame, affineFor(photo, at), frame.size(), cv::INTER_AREA, cv::BORDER_TRANSPARENT);
    return fromBgr(frame);
}

}  // namespace tavo::pictures
