#pragma once
// The first stage of the face finish: the picture exposed and its jaw pulled in over the box the
// face work touches, and the lumas and blurs of that base picture the later stages read.

#include "engine/promo/face/face_shape.h"
#include "engine/promo/face/finish_boxes.h"
#include "platform/image/image.h"

namespace tavo::Promo::Finishing {

// The jaw pulled in: where each pixel of the warp box takes its colour from, and the box.
struct Warp {
    Kernel::Sculpt sculpt{};
    Box box;
};

// The warp of a face by `pull` pixels (pull > 0): both sides of the jaw pulled towards the nose and a
// little up, the chin a little down. `faceWidth` is the face's width.
Warp jawWarp(const FaceShape& face, double pull, double faceWidth, int width, int height);

// The base picture over the work box (not empty): exposed, and warped inside the warp box.
void exposeAndWarp(const ImageView& pic, const Box& work, const Warp& warp, float gain, Plane& base);

// Lumas of the base picture, reduced by two, into `lumas`: the picture's own half-size lumas
// (`plain`) exposed, and inside the work box those of the base.
void baseHalfLumas(const ImageView& pic, const Plane& plain, const Box& work, const Plane& base, float gain,
                   Plane& lumas);

// The half-size lumas' two blurs for a face `faceWidth` pixels wide: the fine one (given back)
// and the mid one in `buffers.midLumas`. The blurs are smooth, so they are made small and sampled back. The fine blur
// is often too narrow to change anything at half size: then it is the lumas.
const Plane& blurLumas(FrameBuffers& buffers, double faceWidth);

}  // namespace tavo::Promo::Finishing
