#pragma once
// Faces in a picture: where they are, how sure the detector is, their landmark regions and how
// good a capture of the face the picture is.

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/image/image.h"

namespace tavo {

class FaceError : public std::runtime_error {
public:
    explicit FaceError(const std::string& message) : std::runtime_error(message) {}
};

// Which corner of the picture the coordinates of a result count from. Top-left has y growing
// downwards (pixel rows, the take map); bottom-left has y growing upwards (the face finish).
enum class Origin { topLeft, bottomLeft };

// Landmark regions of one face, in pixels of the analysed picture, counted from the requested
// origin. `contour` runs from the temple on the picture's left of an upright face, down around
// the chin, to the other temple (17 points). `leftEye`/`leftBrow` are those on the picture's
// left of an upright face. `lips` is the outer outline of the lips.
struct FaceLandmarks {
    std::vector<PixelPoint> contour;    // 17 points
    std::vector<PixelPoint> leftEye;    // 6
    std::vector<PixelPoint> rightEye;   // 6
    std::vector<PixelPoint> leftBrow;   // 5
    std::vector<PixelPoint> rightBrow;  // 5
    std::vector<PixelPoint> nose;       // 9: the bridge from the top down, then the nostrils' edge
    std::vector<PixelPoint> lips;       // 12
};

struct Face {
    UnitRect box;                            // unit coordinates of the picture, from the requested origin
    double confidence = 0;                   // 0..1; every detected face has at least 0.5
    std::optional<FaceLandmarks> landmarks;  // when asked for
    std::optional<double> captureQuality;    // 0..1, when asked for
};

struct FaceOptions {
    bool landmarks = false;
    // Detection confidence x sharpness of the face x how frontal it is; needs the landmarks,
    // which are then computed as well (and returned only when `landmarks` is set).
    bool captureQuality = false;
    Origin origin = Origin::topLeft;
    // Look for faces only inside this part of the picture (unit coordinates from `origin`), e.g.
    // around where a face was in the previous frame.
    std::optional<UnitRect> region;
    // The smallest face side to find, as a fraction of the picture's short side. Unset, pictures
    // are detected at 540 x 960 (downscaled or upscaled to that), which finds faces from about
    // 0.15 of the short side (160 px in a 1080 x 1920 frame). Set, the picture is scaled so that a
    // face of this size fills the detector's 80-px window: smaller values upscale the detection
    // picture and cost time with the square of the scale, larger ones make it smaller and cheaper.
    std::optional<double> minFace;
};

// One detector; not for use from several threads at once (make one per thread). The first
// detection of the process decodes dlib's face detector (most of a second); later detectors copy
// it, which is cheap. The landmark model is read on first use and shared by every detector of the
// process.
class FaceDetector {
public:
    FaceDetector();
    // A detector whose landmark model is read from `landmarkModelPath` instead of the one Debian's
    // libdlib-data installs.
    explicit FaceDetector(std::string landmarkModelPath);
    ~FaceDetector();
    FaceDetector(FaceDetector&&) noexcept;
    FaceDetector& operator=(FaceDetector&&) noexcept;

    // Faces in the picture, most confident first. Throws ImageError for an unusable picture and
    // FaceError when landmarks are asked for and the landmark model cannot be read.
    std::vector<Face> detect(const ImageView& picture, const FaceOptions& options = {});

    // Loads what detecting needs now rather than on first use, so a caller can load it on a thread
    // of its own: the face detector and, with `landmarks`, the landmark model, the two side by
    // side. Throws FaceError like `detect` when the landmark model cannot be read.
    void load(bool landmarks);

    static const char* defaultLandmarkModelPath();

    // The face detector's model as dlib serialises it. dlib builds it from a compressed text model
    // that takes about half a second of processor time to decode, in every process; the decoded
    // model is kept in `copy` and read from there while that copy is intact (a checksum guards it).
    // A missing or damaged copy is decoded again and written anew; one that cannot be written is
    // left. Never throws for the copy's sake. The detectors use the copy in the cache folder.
    struct Model {
        std::string bytes;
        bool fromCopy = false;
    };
    static Model frontalModel(const std::filesystem::path& copy);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavo
