// Time of the vision services per 1080 x 1920 frame on one thread: face detection (at 540 x 960),
// landmarks and capture quality, small-face detection, person segmentation and saliency; and
// what building a face detector or a segmenter costs (callers make one per thread or per job).
// usage: tavo-vision-bench [FACE.png]   (default: the sample media's astronaut.png)

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/faces/faces.h"
#include "platform/saliency/saliency.h"
#include "platform/segmentation/segmentation.h"

using namespace tavo;

namespace {

// The photo is stretched to a 900 x 900 square whatever its own aspect, then pasted at x 90 to 990
// and y 700 to 1600, so the face area is centred across the 1080 width and lies wholly inside the
// frame, as copyTo into a sub-rectangle needs.
Image frameWithFace(const cv::Mat& photo) {
    cv::Mat frame(1920, 1080, CV_8UC3, cv::Scalar(36, 30, 30)), face;
    cv::resize(photo, face, {900, 900}, 0, 0, cv::INTER_AREA);
    face.copyTo(frame(cv::Rect(90, 700, 900, 900)));
    cv::Mat bgra;
    cv::cvtColor(frame, bgra, cv::COLOR_BGR2BGRA);
    Image out(1080, 1920, PixelFormat::bgra8);
    // One copy of the whole picture works only while both sides have the same row length: the
    // converted Mat is continuous, 1080 x 4 = 4320 bytes a row, so the Image's stride must be that
    // too.
    std::memcpy(out.data(), bgra.data, out.stride() * 1920);
    return out;
}

// Runs f once with no warm-up, so one-time costs stay in the figure.
double msOnce(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The mean over n timed calls after an untimed one, so f runs n + 1 times; n must be above zero
// because it divides the total.
double msPerCall(int n, const std::function<void()>& f) {
    f();  // warm: models loaded, buffers sized
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / n;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : TAVO_BINARY_DIR "/fixtures/astronaut.png";
    const cv::Mat photo = cv::imread(path, cv::IMREAD_COLOR);
    if (photo.empty()) {
        std::fprintf(stderr, "tavo-vision-bench: cannot read the face photo %s (make the sample media first)\n",
                     path.c_str());
        return 1;
    }
    // This governs OpenCV's own parallel loops, and is set before the first measurement so that
    // each figure is taken under it.
    cv::setNumThreads(0);  // one thread
    const Image frame = frameWithFace(photo);
    const ImageView view = frame.view();

    // The first detector of the process pays for reading dlib's detector; later ones should not.
    const double firstDetectorMs = msOnce([] { FaceDetector first; });
    std::printf("vision bench, 1080x1920 frame, one thread\n");
    std::printf("  first face detector construction        %8.1f ms\n", firstDetectorMs);
    // Each call builds a detector and destroys it as the lambda returns, so the figure includes
    // the destruction.
    std::printf("  face detector construction              %8.1f ms\n", msPerCall(5, [] { FaceDetector more; }));
    std::printf("  segmenter construction                  %8.1f ms\n",
                msPerCall(5, [] { PriorPersonSegmenter more; }));

    FaceDetector detector;
    // Timed by hand rather than with msPerCall, because the call must be the first one and its
    // faces are needed below. The clock starts after the detector is built, so construction is
    // left out while the detection itself is counted with the load.
    const auto t0 = std::chrono::steady_clock::now();
    FaceOptions points;
    points.landmarks = true;
    const auto found = detector.detect(view, points);
    const double loadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("  faces found: %zu\n", found.size());
    std::printf("  first call with landmark model load     %8.1f ms\n", loadMs);

    // Adding up result sizes keeps the results in use, and the sum decides the exit code at the
    // end.
    std::size_t sink = 0;
    std::printf("  face detection (at 540x960)             %8.1f ms/frame\n",
                msPerCall(20, [&] { sink += detector.detect(view).size(); }));
    std::printf("  detection + 68 landmarks                %8.1f ms/frame\n",
                msPerCall(20, [&] { sink += detector.detect(view, points).size(); }));
    // Copied from points, so landmarks stay on and the difference from the line above is the cost
    // of capture quality alone.
    FaceOptions quality = points;
    quality.captureQuality = true;
    std::printf("  detection + landmarks + capture quality %8.1f ms/frame\n",
                msPerCall(20, [&] { sink += detector.detect(view, quality).size(); }));
    // Starts from the default options, not from points, so landmarks are not asked for here.
    FaceOptions small;
    small.minFace = 0.08;
    std::printf("  detection of small faces (minFace 0.08) %8.1f ms/frame\n",
                msPerCall(5, [&] { sink += detector.detect(view, small).size(); }));
    if (!found.empty()) {
        FaceOptions around = points;
        const UnitRect b = found.front().box;
        // Twice the face's size about the same centre: a box with x 0.3 and w 0.4 gives x 0.1 and
        // w 0.8, both centred on 0.5.
        around.region = UnitRect{b.x - b.w / 2, b.y - b.h / 2, 2 * b.w, 2 * b.h};
        std::printf("  landmarks in a region around the face   %8.1f ms/frame\n",
                    msPerCall(20, [&] { sink += detector.detect(view, around).size(); }));
    }

    PriorPersonSegmenter segmenter;
    SegmentationRequest request;
    // The face comes from the earlier detection, so finding it is not part of the segmentation
    // time.
    if (!found.empty()) request.faces = std::vector<UnitRect>{found.front().box};
    for (auto [name, q] :
         {std::pair{"fast", SegmentationQuality::fast}, std::pair{"balanced", SegmentationQuality::balanced},
          std::pair{"accurate", SegmentationQuality::accurate}}) {
        // The lambda reads request by reference, so the quality must be set before msPerCall; its
        // warm call then absorbs the first-use costs of each quality separately.
        request.quality = q;
        std::printf("  person segmentation, %-8s (faces given) %6.1f ms/frame\n", name,
                    msPerCall(10, [&] { sink += segmenter.segment(view, request).has_value(); }));
    }
    std::printf("  saliency                                %8.1f ms/frame\n",
                msPerCall(20, [&] { sink += Saliency::analyse(view).objects.size(); }));
    // Fails when no measured call found a face, a mask or a salient object, since timings of empty
    // results would mean little.
    return sink == 0 ? 1 : 0;
}
