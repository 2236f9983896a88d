#include "platform/segmentation/segmentation.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <vector>

#include "platform/faces/faces.h"
#include "platform/image/cv_bridge.h"
#include "platform/segmentation/guided_filter.h"

namespace tavo {
namespace {

struct FaceBox {  // pixels of the working picture
    double cx, cy, w, h;
};

// The head (with hair), neck and shoulders that a person facing the camera shows below and
// around a face box, filled with 255 on a zero mask.
void drawPrior(cv::Mat& mask, const FaceBox& f) {
    auto pt = [](double x, double y) { return cv::Point(int(std::lround(x)), int(std::lround(y))); };
    cv::ellipse(mask, pt(f.cx, f.cy - 0.12 * f.h), cv::Size(int(std::lround(0.72 * f.w)), int(std::lround(0.95 * f.h))),
                0, 0, 360, 255, cv::FILLED);
    cv::rectangle(mask, pt(f.cx - 0.38 * f.w, f.cy + 0.3 * f.h), pt(f.cx + 0.38 * f.w, f.cy + 1.1 * f.h), 255,
                  cv::FILLED);
    const double bottom = std::max<double>(mask.rows, f.cy + 2 * f.h);
    const std::vector<cv::Point> body{pt(f.cx - 0.55 * f.w, f.cy + 0.95 * f.h),
                                      pt(f.cx + 0.55 * f.w, f.cy + 0.95 * f.h),
                                      pt(f.cx + 1.9 * f.w, f.cy + 1.8 * f.h),
                                      pt(f.cx + 2.0 * f.w, bottom),
                                      pt(f.cx - 2.0 * f.w, bottom),
                                      pt(f.cx - 1.9 * f.w, f.cy + 1.8 * f.h)};
    cv::fillConvexPoly(mask, body, 255);
}

// Pixels that are surely the person: the middle of the face and the top of the chest. Only the
// top: a camera shown in a bubble over the screen cuts the person off a face or so below the chin,
// and a column held down to the picture's bottom would make the screen under the bubble part of
// them. Where the person does go on down, the body of the prior lets the colours carry them.
void drawCore(cv::Mat& mask, const FaceBox& f) {
    auto pt = [](double x, double y) { return cv::Point(int(std::lround(x)), int(std::lround(y))); };
    cv::rectangle(mask, pt(f.cx - 0.3 * f.w, f.cy - 0.3 * f.h), pt(f.cx + 0.3 * f.w, f.cy + 0.35 * f.h), 255,
                  cv::FILLED);
    cv::rectangle(mask, pt(f.cx - 0.25 * f.w, f.cy + 1.2 * f.h), pt(f.cx + 0.25 * f.w, f.cy + 1.6 * f.h), 255,
                  cv::FILLED);
}

cv::Mat soften(const cv::Mat& guide, const cv::Mat& hard, double faceWidth, segmentation::GuidedFilterPlanes& planes) {
    cv::Mat blurred;
    cv::GaussianBlur(hard, blurred, {0, 0}, std::max(1.0, 0.08 * faceWidth));
    const int radius = std::max(2, int(std::lround(0.1 * faceWidth)));
    return segmentation::guidedFilter(guide, blurred, radius, 0.01 * 255 * 255, planes);
}

}  // namespace

struct PriorPersonSegmenter::Impl {
    // Made on the first request that brings no faces: callers that pass their own faces never pay
    // for a detector.
    std::optional<FaceDetector> detector;
    // Kept from mask to mask: a film asks for one every other frame.
    segmentation::GuidedFilterPlanes planes;

    FaceDetector& faceDetector() {
        if (!detector) detector.emplace();
        return *detector;
    }
};

PriorPersonSegmenter::PriorPersonSegmenter() : impl_(std::make_unique<Impl>()) {}
PriorPersonSegmenter::~PriorPersonSegmenter() = default;

int PriorPersonSegmenter::maskLongSide(SegmentationQuality quality) {
    return quality == SegmentationQuality::fast ? 256 : 512;
}

std::optional<Image> PriorPersonSegmenter::segment(const ImageView& picture, const SegmentationRequest& request) {
    validate(picture, "person segmentation");
    std::vector<UnitRect> faces;
    if (request.faces) {
        faces = *request.faces;
    } else {
        for (const Face& f : impl_->faceDetector().detect(picture)) faces.push_back(f.box);
    }
    for (const UnitRect& r : faces)
        if (!(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h)))
            throw SegmentationError("person segmentation: a face rectangle is not finite");
    std::erase_if(faces, [](const UnitRect& r) {
        return r.w <= 0 || r.h <= 0 || r.maxX() <= 0 || r.maxY() <= 0 || r.x >= 1 || r.y >= 1;
    });
    if (faces.empty()) return std::nullopt;

    const int longSide = maskLongSide(request.quality);
    const double s = std::min(1.0, double(longSide) / std::max(picture.width, picture.height));
    const int w = std::max(1, int(std::lround(picture.width * s)));
    const int h = std::max(1, int(std::lround(picture.height * s)));

    try {
        cv::Mat colour;
        {
            // Halved by area while the picture is at least twice the mask's size (OpenCV's fast path
            // for whole factors), then brought to the mask's size by bilinear reading: as smooth as one
            // area reduction to the odd size, and much quicker on a full frame.
            cv::Mat src = cvbridge::wrap(picture), resized;
            while (src.cols >= 2 * w && src.rows >= 2 * h) {
                cv::Mat half;
                cv::resize(src, half, {src.cols / 2, src.rows / 2}, 0, 0, cv::INTER_AREA);
                src = half;
            }
            cv::resize(src, resized, {w, h}, 0, 0,
                       src.cols == w && src.rows == h ? cv::INTER_NEAREST : cv::INTER_LINEAR);
            cv::cvtColor(resized, colour,
                         picture.format == PixelFormat::bgra8 ? cv::COLOR_BGRA2BGR : cv::COLOR_GRAY2BGR);
        }
        cv::Mat prior = cv::Mat::zeros(h, w, CV_8U), core = cv::Mat::zeros(h, w, CV_8U);
        double widest = 0;
        for (const UnitRect& r : faces) {
            const FaceBox f{(r.x + r.w / 2) * w, (r.y + r.h / 2) * h, r.w * w, r.h * h};
            drawPrior(prior, f);
            drawCore(core, f);
            widest = std::max(widest, f.w);
        }

        cv::Mat mask;
        if (request.quality != SegmentationQuality::accurate) {
            mask = soften(colour, prior, widest, impl_->planes);
        } else {
            // Surely background: farther than about half a face from the prior.
            cv::Mat near;
            const int reach = std::max(3, int(std::lround(0.5 * widest)));
            cv::dilate(prior, near, cv::getStructuringElement(cv::MORPH_ELLIPSE, {2 * reach + 1, 2 * reach + 1}));
            cv::Mat labels(h, w, CV_8U, cv::Scalar(cv::GC_BGD));
            labels.setTo(cv::GC_PR_BGD, near);
            labels.setTo(cv::GC_PR_FGD, prior);
            labels.setTo(cv::GC_FGD, core);
            const bool hasBackground =
                cv::countNonZero(labels == cv::GC_BGD) + cv::countNonZero(labels == cv::GC_PR_BGD) > 0;
            if (hasBackground) {
                cv::Mat bgModel, fgModel;
                {
                    // grabCut starts its colour models from the thread's own random numbers: from
                    // the same start every time, the mask depends on the picture alone and not on
                    // what the thread drew before (threads take cut-outs in any order), and the
                    // thread's numbers go on afterwards where they were.
                    struct FreshNumbers {
                        cv::RNG kept = cv::theRNG();
                        FreshNumbers() { cv::theRNG() = cv::RNG(); }
                        ~FreshNumbers() { cv::theRNG() = kept; }
                    } fresh;
                    cv::grabCut(colour, labels, cv::Rect(), bgModel, fgModel, 4, cv::GC_INIT_WITH_MASK);
                }
                cv::Mat person = (labels == cv::GC_FGD) | (labels == cv::GC_PR_FGD);
                // Keep only the parts joined to a face: stray islands of person colour elsewhere go.
                cv::Mat ids;
                cv::connectedComponents(person, ids, 8, CV_32S);
                cv::Mat keep = cv::Mat::zeros(h, w, CV_8U);
                std::vector<int> seen;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        if (core.at<std::uint8_t>(y, x) && ids.at<int>(y, x) > 0) seen.push_back(ids.at<int>(y, x));
                std::sort(seen.begin(), seen.end());
                seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
                for (int id : seen) keep.setTo(255, ids == id);
                mask = keep;
            } else {
                mask = prior;
            }
            mask = segmentation::guidedFilter(colour, mask, std::max(1, int(std::lround(0.03 * widest))),
                                              0.001 * 255 * 255, impl_->planes);
        }
        return cvbridge::toImage(mask);
    } catch (const cv::Exception& e) {
        throw SegmentationError(std::string("person segmentation failed: ") + e.what());
    }
}

}  // namespace tavo
