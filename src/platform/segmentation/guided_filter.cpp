#include "platform/segmentation/guided_filter.h"

#include <opencv2/imgproc.hpp>

namespace tavo::segmentation {

cv::Mat guidedFilter(const cv::Mat& guide, const cv::Mat& src, int radius, double eps) {
    GuidedFilterPlanes planes;
    return guidedFilter(guide, src, radius, eps, planes);
}

cv::Mat guidedFilter(const cv::Mat& guide, const cv::Mat& src, int radius, double eps, GuidedFilterPlanes& w) {
    const cv::Size window(2 * radius + 1, 2 * radius + 1);
    // Every plane below is written whole by OpenCV, which keeps a plane's memory when its size and
    // type already fit.
    auto mean = [&](const cv::Mat& m, cv::Mat& out) {
        cv::boxFilter(m, out, CV_32F, window, {-1, -1}, true, cv::BORDER_REFLECT);
    };
    cv::split(guide, w.guide8);
    for (int c = 0; c < 3; ++c) w.guide8[c].convertTo(w.guide[c], CV_32F);
    const cv::Mat(&g)[3] = w.guide;
    src.convertTo(w.src, CV_32F);
    const cv::Mat& p = w.src;
    mean(p, w.meanSrc);
    // Each covariance is the mean of the product less the product of the means.
    auto covariance = [&](const cv::Mat& x, const cv::Mat& y, const cv::Mat& meanX, const cv::Mat& meanY,
                          cv::Mat& out) {
        cv::multiply(x, y, w.product);
        mean(w.product, out);
        cv::multiply(meanX, meanY, w.product);
        cv::subtract(out, w.product, out);
    };
    for (int c = 0; c < 3; ++c) {
        mean(g[c], w.meanGuide[c]);
        covariance(g[c], p, w.meanGuide[c], w.meanSrc, w.covGuideSrc[c]);
    }
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j) {
            covariance(g[i], g[j], w.meanGuide[i], w.meanGuide[j], w.covGuide[i][j]);
            if (i == j) w.covGuide[i][j] += eps;
        }
    // Per pixel: a = (covariance of the guide + eps)^-1 x covariance of guide and src, b = the
    // rest of src's mean. Each pixel's a is written over the covariances it was made from, once
    // they are read, and b over src, which nothing reads any more.
    cv::Mat(&a)[3] = w.covGuideSrc;
    cv::Mat& b = w.src;
    const auto& s = w.covGuide;
    for (int y = 0; y < p.rows; ++y)
        for (int x = 0; x < p.cols; ++x) {
            const double s00 = s[0][0].at<float>(y, x), s01 = s[0][1].at<float>(y, x), s02 = s[0][2].at<float>(y, x),
                         s11 = s[1][1].at<float>(y, x), s12 = s[1][2].at<float>(y, x), s22 = s[2][2].at<float>(y, x);
            const double i00 = s11 * s22 - s12 * s12, i01 = s02 * s12 - s01 * s22, i02 = s01 * s12 - s02 * s11;
            const double i11 = s00 * s22 - s02 * s02, i12 = s01 * s02 - s00 * s12, i22 = s00 * s11 - s01 * s01;
            const double det = s00 * i00 + s01 * i01 + s02 * i02;
            const double c0 = w.covGuideSrc[0].at<float>(y, x), c1 = w.covGuideSrc[1].at<float>(y, x),
                         c2 = w.covGuideSrc[2].at<float>(y, x);
            const double a0 = (i00 * c0 + i01 * c1 + i02 * c2) / det, a1 = (i01 * c0 + i11 * c1 + i12 * c2) / det,
                         a2 = (i02 * c0 + i12 * c1 + i22 * c2) / det;
            a[0].at<float>(y, x) = static_cast<float>(a0);
            a[1].at<float>(y, x) = static_cast<float>(a1);
            a[2].at<float>(y, x) = static_cast<float>(a2);
            b.at<float>(y, x) =
                static_cast<float>(w.meanSrc.at<float>(y, x) - a0 * w.meanGuide[0].at<float>(y, x) -
                                   a1 * w.meanGuide[1].at<float>(y, x) - a2 * w.meanGuide[2].at<float>(y, x));
        }
    // q = mean(b) + sum over the channels of mean(a) times the guide, in the guide's covariance
    // planes, which nothing reads any more.
    cv::Mat &q = w.covGuide[0][0], &meanA = w.covGuide[0][1];
    mean(b, q);
    for (int c = 0; c < 3; ++c) {
        mean(a[c], meanA);
        cv::multiply(meanA, g[c], w.product);
        cv::add(q, w.product, q);
    }
    cv::Mat out;
    q.convertTo(out, CV_8U);
    return out;
}

}  // namespace tavo::segmentation
