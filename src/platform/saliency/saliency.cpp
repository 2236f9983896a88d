#include "platform/saliency/saliency.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <opencv2/saliency.hpp>

#include "platform/image/cv_bridge.h"

namespace tavo::Saliency {
namespace {

// The spectral residual works on a thumbnail: its long side in pixels.
constexpr int kResidualLongSide = 64;
// Salient areas smaller than this share of the picture are noise.
constexpr double kMinArea = 0.002;
constexpr std::size_t kMaxObjects = 8;

}  // namespace

SaliencyResult analyse(const ImageView& picture) {
    validate(picture, "saliency");
    const double s = double(kMapLongSide) / std::max(picture.width, picture.height);
    const int w = std::max(1, int(std::lround(picture.width * s)));
    const int h = std::max(1, int(std::lround(picture.height * s)));
    try {
        cv::Mat small;
        cv::resize(cvbridge::luma(picture), small, {w, h}, 0, 0, s < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);

        SaliencyResult result;
        double lo = 0, hi = 0;
        cv::minMaxLoc(small, &lo, &hi);
        if (hi - lo < 1) {  // a plain picture has nothing to look at
            result.map = Image(w, h, PixelFormat::gray8);
            return result;
        }

        auto residual = cv::saliency::StaticSaliencySpectralResidual::create();
        const double k = double(kResidualLongSide) / std::max(w, h);
        residual->setImageWidth(std::max(8, int(std::lround(w * k))));
        residual->setImageHeight(std::max(8, int(std::lround(h * k))));
        cv::Mat raw;
        if (!residual->computeSaliency(small, raw) || raw.empty())
            throw SaliencyError("saliency: the analysis gave no map");
        // The residual marks the edges and corners of a shape more than its inside; smoothing at
        // about the size of a screen element turns them into one area.
        cv::GaussianBlur(raw, raw, {0, 0}, std::max(w, h) / 40.0);
        cv::Mat map;
        cv::normalize(raw, map, 0, 255, cv::NORM_MINMAX, CV_8U);
        result.map = cvbridge::toImage(map);

        // Otsu's split of the map finds the peaks; a lower cut keeps the body of each shape whose
        // edges made the peak.
        cv::Mat binary;
        const double otsu = cv::threshold(map, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        cv::threshold(map, binary, std::max(0.6 * otsu, 24.0), 255, cv::THRESH_BINARY);
        // Parts closer than about an eighth of the picture (the edges of one panel, the words of one
        // line) count as one area; its box is that of its salient pixels.
        const int joint = std::max(3, std::max(w, h) / 8);
        cv::Mat grouped;
        cv::dilate(binary, grouped, cv::getStructuringElement(cv::MORPH_ELLIPSE, {joint, joint}));
        cv::Mat labels;
        const int n = cv::connectedComponents(grouped, labels, 8, CV_32S);
        for (int i = 1; i < n; ++i) {
            const cv::Mat part = binary & (labels == i);
            const int area = cv::countNonZero(part);
            if (area < kMinArea * w * h) continue;
            const cv::Rect box = cv::boundingRect(part);
            const double mean = cv::mean(map, part)[0] / 255.0;
            result.objects.push_back(
                {UnitRect{double(box.x) / w, double(box.y) / h, double(box.width) / w, double(box.height) / h}, mean});
        }
        std::stable_sort(result.objects.begin(), result.objects.end(),
                         [](const SalientObject& a, const SalientObject& b) { return a.confidence > b.confidence; });
        if (result.objects.size() > kMaxObjects) result.objects.resize(kMaxObjects);
        return result;
    } catch (const cv::Exception& e) {
        throw SaliencyError(std::string("saliency failed: ") + e.what());
    }
}

}  // namespace tavo::Saliency
