#include "platform/segmentation/guided_filter.h"

#include <opencv2/imgproc.hpp>
#include <vector>

namespace tavo::segmentation {

cv::Mat guidedFilter(const cv::Mat& guide, const cv::Mat& src, int radius, double eps) {
    const cv::Size window(2 * radius + 1, 2 * radius + 1);
    auto mean = [&](const cv::Mat& m) {
        cv::Mat out;
        cv::boxFilter(m, out, CV_32F, window, {-1, -1}, true, cv::BORDER_REFLECT);
        return out;
    };
    cv::Mat wide;
    guide.convertTo(wide, CV_32F);
    std::vector<cv::Mat> g;
    cv::split(wide, g);
    cv::Mat p;
    src.convertTo(p, CV_32F);
    const cv::Mat meanP = mean(p);
    cv::Mat meanG[3], covGP[3], covGG[3][3];
    for (int c = 0; c < 3; ++c) {
        meanG[c] = mean(g[c]);
        covGP[c] = mean(g[c].mul(p)) - meanG[c].mul(meanP);
    }
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j) {
            covGG[i][j] = mean(g[i].mul(g[j])) - meanG[i].mul(meanG[j]);
            if (i == j) covGG[i][j] += eps;
        }
    // Per pixel: a = (covariance of the guide + eps)^-1 x covariance of guide and src, b = the
    // rest of src's mean.
    cv::Mat a[3], b(p.size(), CV_32F);
    for (cv::Mat& m : a) m.create(p.size(), CV_32F);
    for (int y = 0; y < p.rows; ++y)
        for (int x = 0; x < p.cols; ++x) {
            const double s00 = covGG[0][0].at<float>(y, x), s01 = covGG[0][1].at<float>(y, x),
                         s02 = covGG[0][2].at<float>(y, x), s11 = covGG[1][1].at<float>(y, x),
                         s12 = covGG[1][2].at<float>(y, x), s22 = covGG[2][2].at<float>(y, x);
            const double i00 = s11 * s22 - s12 * s12, i01 = s02 * s12 - s01 * s22, i02 = s01 * s12 - s02 * s11;
            const double i11 = s00 * s22 - s02 * s02, i12 = s01 * s02 - s00 * s12, i22 = s00 * s11 - s01 * s01;
            const double det = s00 * i00 + s01 * i01 + s02 * i02;
            const double c0 = covGP[0].at<float>(y, x), c1 = covGP[1].at<float>(y, x), c2 = covGP[2].at<float>(y, x);
            const double a0 = (i00 * c0 + i01 * c1 + i02 * c2) / det, a1 = (i01 * c0 + i11 * c1 + i12 * c2) / det,
                         a2 = (i02 * c0 + i12 * c1 + i22 * c2) / det;
            a[0].at<float>(y, x) = static_cast<float>(a0);
            a[1].at<float>(y, x) = static_cast<float>(a1);
            a[2].at<float>(y, x) = static_cast<float>(a2);
            b.at<float>(y, x) = static_cast<float>(meanP.at<float>(y, x) - a0 * meanG[0].at<float>(y, x) -
                                                   a1 * meanG[1].at<float>(y, x) - a2 * meanG[2].at<float>(y, x));
        }
    cv::Mat q = mean(b);
    for (int c = 0; c < 3; ++c) q += mean(a[c]).mul(g[c]);
    cv::Mat out;
    q.convertTo(out, CV_8U);
    return out;
}

}  // namespace tavo::segmentation
