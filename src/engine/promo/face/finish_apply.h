#pragma once
// The face and room finish of the promo film: evens, grooms and lights the face, gives the
// person a little clarity, quiets the room behind them and sets the overall tone, on one camera
// picture at a time.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "engine/promo/face/face_masks.h"
#include "engine/promo/face/face_shape.h"
#include "platform/image/image.h"

namespace tavo::Promo {

struct FinishLook {
    double exposure = 0.5;    // how far a badly exposed face is corrected
    double background = 0.5;  // darkening of the room, in stops
    double skin = 0.45;       // evening of blotches
    double tone = 0.6;        // evening of colour
    double underEyes = 0.5;   // lift of dark skin under the eyes
    double matte = 0.35;      // taming of shine
    double key = 0.12;        // light on the face
    double sculpt = 0.22;     // shade on the shade side, in stops
    double jaw = 0.26;        // shade under the jaw, in stops
    double groom = 1.0;       // crispening of brows, stubble and eyes
    double clarity = 0.18;    // mid detail on the person outside the face
    double sharpen = 0.35;    // fine detail on the person outside the face
    double contrast = 0.22;   // tone-curve contrast
    double warmth = 110;      // colour-temperature shift in kelvin at full strength
    double shape = 0;         // face slimming, as a fraction of the face width
};

namespace Finishing {
struct MaskSamples;
}

struct FinishFrame {
    std::optional<FaceShape> face;  // in the picture's coordinates, origin bottom-left
    double presence = 0;            // 0…1
    std::optional<FaceLight> light;
    const Plane* person = nullptr;        // matte over the picture (0…1 per pixel), or none
    const MatteFit* personFit = nullptr;  // or the same matte as its fit, made row by row
    const Plane* halfLumas = nullptr;     // the picture's halfLumas, when the caller has them already
};

// Safe to call from several threads at once: per-frame buffers belong to the calling thread and
// the mask cache is locked.
class Finish {
public:
    FinishLook look;

    // The finished picture (opaque BGRA, same size). Strength 1 is the full finish; up to 1.5
    // deepens only the warp; 0.001 or less gives the picture back untouched.
    Image apply(const ImageView& picture, const FinishFrame& frame, double strength);
    // The same, written into rows of the picture's size `outStride` bytes apart (which may be the
    // rows of another picture holding a copy of this one, but not the picture's own rows).
    void applyTo(const ImageView& picture, const FinishFrame& frame, double strength, std::uint8_t* out,
                 std::ptrdiff_t outStride);

    // The exposure correction in stops for a light (0 without one).
    double exposureFor(const std::optional<FaceLight>& light, double presence, double strength) const;
    // The warp amount in pixels (0: no warp).
    double warpAmount(const FaceShape& face, double presence, double strength) const;

    // How many times the masks were made (for checking the cache).
    int maskBuilds() const;

private:
    struct Cached {
        std::vector<Point> points;
        int width = 0, height = 0;
        double side = 0;
        std::shared_ptr<const Masks> masks;
        std::shared_ptr<Finishing::MaskSamples> samples;  // the masks read at each pixel they cover
    };
    std::pair<std::shared_ptr<const Masks>, std::shared_ptr<const Finishing::MaskSamples>> masksFor(
        const FaceShape& face, int width, int height, double side);
    mutable std::mutex lock_;
    std::optional<Cached> cache_;
    // The storage of the samples the cache last let go, for the next ones: a face that moves
    // makes them every frame, and fresh memory of that size costs more in page faults than
    // filling it does.
    std::vector<float> spare_;
    int builds_ = 0;
};

}  // namespace tavo::Promo
