#pragma once
// Where the eye goes in a picture: a saliency map and the salient areas as boxes.

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/image/image.h"

namespace tavo {

class SaliencyError : public std::runtime_error {
public:
    explicit SaliencyError(const std::string& message) : std::runtime_error(message) {}
};

struct SalientObject {
    UnitRect box;           // unit coordinates, origin top-left
    double confidence = 0;  // 0..1: how salient the area is on average
};

struct SaliencyResult {
    Image map;                           // GRAY8, the picture's aspect at a small size: 0 plain, 255 most salient
    std::vector<SalientObject> objects;  // most confident first; empty for a plain picture
};

namespace Saliency {

// Throws ImageError for an unusable picture, SaliencyError when the analysis fails.
SaliencyResult analyse(const ImageView& picture);

// The long side of the returned map.
inline constexpr int kMapLongSide = 256;

}  // namespace Saliency
}  // namespace tavo
