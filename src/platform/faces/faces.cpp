#include "platform/faces/faces.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv/cv_image.h>
#include <dlib/revision.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <sstream>
#include <string_view>

#include "platform/files/checksum.h"
#include "platform/files/file_checks.h"
#include "platform/files/replace_file.h"
#include "platform/folders/folders.h"
#include "platform/image/cv_bridge.h"

namespace tavo {
namespace {

constexpr const char* kLandmarkModel = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

// The HOG detector's window is 80 px: faces smaller than that in the detection picture are
// missed. Pictures are brought to this size (long x short side) before detection, so a face has
// to fill about a twelfth of the long side to be found.
constexpr double kDetectLong = 960;
constexpr double kDetectShort = 540;
constexpr double kWindow = 80;
// Detection pictures are never made larger than this many pixels on the long side.
constexpr double kDetectMaxLong = 4096;

// Maps the detector's margin (0 at its decision threshold, about 1-2 for clear faces) to 0..1
// so that the threshold itself lands on 0.5.
double confidenceOf(double score) { return 1.0 / (1.0 + std::exp(-2.5 * score)); }

// Laplacian variance of a face scaled to a fixed size (so the measure does not depend on how
// large the face is), mapped to 0..1. A sharp face in a good video frame reads several hundred;
// a face blurred by motion or focus reads a few tens.
constexpr int kSharpSide = 128;
constexpr double kSharpHalf = 60;  // the variance that maps to 0.5

std::shared_ptr<const dlib::shape_predictor> loadPredictor(const std::string& path) {
    static std::mutex mutex;
    // Held only while a detector uses it: the model is 65 MB in memory, and a render that is done
    // with faces draws its pictures without it.
    static std::map<std::string, std::weak_ptr<const dlib::shape_predictor>> cache;
    std::lock_guard lock(mutex);
    if (auto it = cache.find(path); it != cache.end())
        if (auto held = it->second.lock()) return held;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        if (path == kLandmarkModel)
            throw FaceError(std::string("face landmark model missing: ") + path +
                            " (install the Debian package libdlib-data)");
        throw FaceError("face landmark model missing: " + path);
    }
    auto predictor = std::make_shared<dlib::shape_predictor>();
    try {
        dlib::deserialize(path) >> *predictor;
    } catch (const std::exception&) {
        throw FaceError("face landmark model unreadable: " + path);
    }
    if (predictor->num_parts() != 68) throw FaceError("face landmark model " + path + " does not place 68 points");
    cache[path] = predictor;
    return predictor;
}

// The kept model starts with its checksum in 16 hexadecimal digits and a newline, then dlib's
// serialisation.
std::string checksumLine(std::string_view model) {
    char head[18];
    std::snprintf(head, sizeof head, "%016llx\n", static_cast<unsigned long long>(files::fnv1a(model)));
    return head;
}

// The decoded model takes about 150 kB; a kept copy far past that is not one.
constexpr std::size_t kKeptModelLimit = std::size_t{16} << 20;

std::optional<std::string> intactCopy(const std::filesystem::path& copy) {
    std::string all;
    try {
        // A regular file only: a FIFO in its place would block the render, a device feed it
        // without end.
        all = files::readFile(copy, kKeptModelLimit);
    } catch (const files::FileError&) {
        return std::nullopt;
    }
    if (all.size() <= 17 || all.compare(0, 17, checksumLine(std::string_view(all).substr(17))) != 0)
        return std::nullopt;
    return all.substr(17);
}

// Where the processes of this user keep the decoded model, by dlib's version; nothing when there
// is no cache folder.
std::optional<std::filesystem::path> keptModelPath() {
    try {
        const std::filesystem::path home = folders::cacheHome();
        if (home.empty()) return std::nullopt;
        return home / "TavoCut" /
               ("frontal-faces-" + std::to_string(DLIB_MAJOR_VERSION) + "." + std::to_string(DLIB_MINOR_VERSION) + "." +
                std::to_string(DLIB_PATCH_VERSION) + ".dat");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Decoded once per process (the static's initialisation is thread-safe), from the kept copy when
// there is one; each FaceDetector runs its own copy of the detector, as detecting fills the copy's
// own feature pyramid.
const dlib::frontal_face_detector& decodedFrontalDetector() {
    static const dlib::frontal_face_detector detector = [] {
        if (const auto path = keptModelPath()) {
            try {
                std::istringstream in(FaceDetector::frontalModel(*path).bytes);
                dlib::frontal_face_detector d;
                dlib::deserialize(d, in);
                return d;
            } catch (const std::exception&) {  // a copy dlib cannot read: its own model then
            }
        }
        return dlib::get_frontal_face_detector();
    }();
    return detector;
}

struct PixelBox {  // in pixels of the full picture, top-left origin
    double x0, y0, x1, y1;
};

cv::Rect clipRect(const PixelBox& b, int width, int height) {
    const int x0 = std::clamp(static_cast<int>(std::floor(b.x0)), 0, width);
    const int y0 = std::clamp(static_cast<int>(std::floor(b.y0)), 0, height);
    const int x1 = std::clamp(static_cast<int>(std::ceil(b.x1)), 0, width);
    const int y1 = std::clamp(static_cast<int>(std::ceil(b.y1)), 0, height);
    return {x0, y0, x1 - x0, y1 - y0};
}

double sharpness(const cv::Mat& luma, const PixelBox& box) {
    const cv::Rect r = clipRect(box, luma.cols, luma.rows);
    if (r.width < 8 || r.height < 8) return 0;
    cv::Mat face;
    cv::resize(luma(r), face, {kSharpSide, kSharpSide}, 0, 0, cv::INTER_AREA);
    cv::Mat lap;
    cv::Laplacian(face, lap, CV_32F);
    cv::Scalar mean, dev;
    cv::meanStdDev(lap, mean, dev);
    const double v = dev[0] * dev[0];
    return v / (v + kSharpHalf);
}

PixelPoint meanOf(const std::vector<PixelPoint>& pts, std::size_t from, std::size_t to) {
    PixelPoint m;
    for (std::size_t i = from; i < to; ++i) {
        m.x += pts[i].x;
        m.y += pts[i].y;
    }
    const double n = static_cast<double>(to - from);
    return {m.x / n, m.y / n};
}

// 1 for a face looking into the camera, towards 0 as it turns to profile: the two sides of the
// jaw, measured across the face's own axis from the nose, are equally far from it only when
// the face is frontal. Works on the 68 points in top-left pixel coordinates.
double frontalness(const std::vector<PixelPoint>& p) {
    const PixelPoint brows = meanOf(p, 17, 27);
    const PixelPoint chin = p[8];
    const PixelPoint nose = meanOf(p, 27, 36);
    double ux = brows.x - chin.x, uy = brows.y - chin.y;
    const double len = std::max(std::hypot(ux, uy), 1.0);
    ux /= len;
    uy /= len;
    auto across = [&](const PixelPoint& q) { return std::abs(uy * (q.x - nose.x) - ux * (q.y - nose.y)); };
    const double a = across(p[2]), b = across(p[14]);
    return 1.0 - std::abs(a - b) / std::max(a + b, 1.0);
}

FaceLandmarks regions(const std::vector<PixelPoint>& p) {
    auto slice = [&](std::size_t from, std::size_t to) {
        return std::vector<PixelPoint>(p.begin() + static_cast<std::ptrdiff_t>(from),
                                       p.begin() + static_cast<std::ptrdiff_t>(to));
    };
    FaceLandmarks l;
    l.contour = slice(0, 17);
    l.leftBrow = slice(17, 22);
    l.rightBrow = slice(22, 27);
    l.nose = slice(27, 36);
    l.leftEye = slice(36, 42);
    l.rightEye = slice(42, 48);
    l.lips = slice(48, 60);
    return l;
}

}  // namespace

struct FaceDetector::Impl {
    std::string modelPath;
    std::optional<dlib::frontal_face_detector> detector;  // a copy of the decoded one, made on first use
    std::shared_ptr<const dlib::shape_predictor> predictor;

    dlib::frontal_face_detector& faces() {
        if (!detector) detector = decodedFrontalDetector();
        return *detector;
    }
    cv::Mat small;  // detection picture, reused between frames

    const dlib::shape_predictor& landmarks() {
        if (!predictor) predictor = loadPredictor(modelPath);
        return *predictor;
    }
};

FaceDetector::FaceDetector() : FaceDetector(kLandmarkModel) {}
FaceDetector::FaceDetector(std::string landmarkModelPath) : impl_(std::make_unique<Impl>()) {
    impl_->modelPath = std::move(landmarkModelPath);
}
FaceDetector::~FaceDetector() = default;
FaceDetector::FaceDetector(FaceDetector&&) noexcept = default;
FaceDetector& FaceDetector::operator=(FaceDetector&&) noexcept = default;

const char* FaceDetector::defaultLandmarkModelPath() { return kLandmarkModel; }

FaceDetector::Model FaceDetector::frontalModel(const std::filesystem::path& copy) {
    if (auto kept = intactCopy(copy)) return {std::move(*kept), true};
    Model m{dlib::get_serialized_frontal_faces(), false};
    try {
        // A FIFO or a device in the copy's place is left as it is: the writer would write into it,
        // and into a FIFO without a reader it would wait for good.
        files::checkInputKind(copy);
        std::error_code ignored;
        std::filesystem::create_directories(copy.parent_path(), ignored);
        files::replaceFile(copy, checksumLine(m.bytes) + m.bytes);
    } catch (const std::exception&) {  // an unwritable cache only means decoding next time too
    }
    return m;
}

void FaceDetector::load(bool landmarks) {
    if (!landmarks) {
        impl_->faces();
        return;
    }
    // The two models decode side by side, each on one thread.
    auto model = std::async(std::launch::async, [this] { impl_->landmarks(); });
    impl_->faces();
    model.get();
}

std::vector<Face> FaceDetector::detect(const ImageView& picture, const FaceOptions& options) {
    validate(picture, "face detection");
    const bool wantPoints = options.landmarks || options.captureQuality;
    const dlib::shape_predictor* predictor = wantPoints ? &impl_->landmarks() : nullptr;

    const int W = picture.width, H = picture.height;
    const cv::Mat luma = cvbridge::luma(picture);

    // The searched part of the picture, in top-left pixels.
    cv::Rect area(0, 0, W, H);
    if (options.region) {
        UnitRect r = *options.region;
        if (options.origin == Origin::bottomLeft) r = flippedVertically(r);
        if (!(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h)))
            throw FaceError("face detection: the search region is not a finite rectangle");
        area = clipRect({r.x * W, r.y * H, r.maxX() * W, r.maxY() * H}, W, H);
    }
    std::vector<Face> faces;
    if (area.width <= 0 || area.height <= 0) return faces;

    double s = std::max(kDetectLong / std::max(W, H), kDetectShort / std::min(W, H));
    if (options.minFace) {
        const double m = *options.minFace;
        if (!(m > 0 && m <= 1))
            throw FaceError(
                "face detection: the smallest face must be a fraction of the picture above 0 and at most 1");
        // The smallest face just fills the detector's window: a search for large faces only (around
        // a face already followed) runs on a picture that is smaller in proportion, and costs less.
        s = kWindow / (m * std::min(W, H));
    }
    s = std::min(s, kDetectMaxLong / std::max(area.width, area.height));
    const int sw = std::max(1, static_cast<int>(std::lround(area.width * s)));
    const int sh = std::max(1, static_cast<int>(std::lround(area.height * s)));
    cv::resize(luma(area), impl_->small, {sw, sh}, 0, 0, s < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    // Scales back from the detection picture, per axis, so rounding of its size cancels out.
    const double bx = static_cast<double>(area.width) / sw, by = static_cast<double>(area.height) / sh;

    std::vector<dlib::rect_detection> found;
    dlib::cv_image<unsigned char> small(impl_->small);
    impl_->faces()(small, found, 0.0);
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.detection_confidence > b.detection_confidence; });
    faces.reserve(found.size());

    dlib::cv_image<unsigned char> full(luma);
    for (const auto& d : found) {
        const PixelBox box{area.x + d.rect.left() * bx, area.y + d.rect.top() * by, area.x + (d.rect.right() + 1) * bx,
                           area.y + (d.rect.bottom() + 1) * by};
        Face face;
        face.confidence = confidenceOf(d.detection_confidence);
        face.box = {box.x0 / W, box.y0 / H, (box.x1 - box.x0) / W, (box.y1 - box.y0) / H};
        if (predictor) {
            const dlib::rectangle r(std::lround(box.x0), std::lround(box.y0), std::lround(box.x1) - 1,
                                    std::lround(box.y1) - 1);
            const dlib::full_object_detection shape = (*predictor)(full, r);
            std::vector<PixelPoint> pts(68);
            for (unsigned i = 0; i < 68; ++i) pts[i] = {double(shape.part(i).x()), double(shape.part(i).y())};
            if (options.captureQuality) face.captureQuality = face.confidence * sharpness(luma, box) * frontalness(pts);
            if (options.landmarks) {
                if (options.origin == Origin::bottomLeft)
                    for (auto& q : pts) q.y = H - q.y;
                face.landmarks = regions(pts);
            }
        }
        if (options.origin == Origin::bottomLeft) face.box = flippedVertically(face.box);
        faces.push_back(std::move(face));
    }
    return faces;
}

}  // namespace tavo
