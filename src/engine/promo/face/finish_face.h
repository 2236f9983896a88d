#pragma once
// The second stage of the face finish: the face kernel over the masks' region of the base
// picture, and the masks sampled at every pixel they cover, made once with them.

#include <vector>

#include "engine/promo/face/face_masks.h"
#include "engine/promo/face/finish_apply.h"
#include "engine/promo/face/finish_boxes.h"

namespace tavo::Promo::Finishing {

// The masks read at every pixel of the face box they cover, made once with the masks: per row,
// the eight channels the face kernel reads (small 0-2, medium 0-2, large 0-1) as planes of the
// box's width, and the pixels from the first to the last inside some region.
struct MaskSamples {
    Box box;
    std::vector<float> v;
    std::vector<int> lo, hi;
    const float* row(int y) const { return v.data() + static_cast<std::size_t>(y) * 8 * box.w(); }

    // `storage` is used for the samples, without clearing it: every value is written below.
    MaskSamples(const Masks& masks, int width, int height, std::vector<float> storage);
};

// The face finished over the face box (inside the work box) into buffers.face and
// buffers.faceAmount. The edge-keeping blur and the mid blur are smooth pictures, so they are made on the base reduced to about 120
// pixels per face width and sampled back.
void finishFace(const ImageView& pic, const FinishFrame& frame, const MatteFit* personFit, const FinishLook& look,
                const MaskSamples& samples, const Box& faceBox, const Box& work, const Plane& fineLumas,
                double faceWidth, double ev, double faceStrength, const Shade& shade, FrameBuffers& buffers);

}  // namespace tavo::Promo::Finishing
