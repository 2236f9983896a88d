#pragma once
// Which pixels of a picture belong to the person in it.
//
// No person-segmentation model ships with Debian, so the default segmenter builds a
// head-and-shoulders shape around each face and fits its edges to the picture. It is a best
// effort; callers depend only on the PersonSegmenter interface, and tests inject their own masks.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/image/image.h"

namespace tavo {

class SegmentationError : public std::runtime_error {
public:
    explicit SegmentationError(const std::string& message) : std::runtime_error(message) {}
};

// fast: a small mask with softened edges; balanced: a larger one; accurate: the edges are fitted
// to the picture's colours (several times slower).
enum class SegmentationQuality { fast, balanced, accurate };

struct SegmentationRequest {
    SegmentationQuality quality = SegmentationQuality::balanced;
    // The faces already found in the picture (unit rectangles, origin top-left). Absent: the
    // segmenter finds them itself. Present but empty: there is no person to find.
    std::optional<std::vector<UnitRect>> faces;
};

class PersonSegmenter {
public:
    virtual ~PersonSegmenter() = default;
    // A GRAY8 mask covering the whole picture at the segmenter's own resolution (0 background,
    // 255 person, rows top first), or nothing when no person was found. Throws ImageError for an
    // unusable picture.
    virtual std::optional<Image> segment(const ImageView& picture, const SegmentationRequest& request) = 0;
};

// The default segmenter: a face-anchored head-and-shoulders prior, refined by a guided filter
// (fast, balanced) or by GrabCut (accurate). Not for use from several threads at once.
class PriorPersonSegmenter : public PersonSegmenter {
public:
    PriorPersonSegmenter();
    ~PriorPersonSegmenter() override;
    std::optional<Image> segment(const ImageView& picture, const SegmentationRequest& request) override;

    // The long side of the mask for each quality.
    static int maskLongSide(SegmentationQuality quality);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavo
