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

// The warp of a face by `A` pixels (A > 0): both sides of the jaw pulled towards the nose and a
// little up, the chin a little down. W is the face's width.
Warp jawWarp(const FaceShape& face, double A, double W, int Wp, int Hp);

// The base picture over U (not empty): exposed, and warped inside the warp box.
void exposeAndWarp(const ImageView& pic, const Box& U, const Warp& warp, float gain, Plane& base);

// Lumas of the base picture, reduced by two, into `lumaFull`: the picture's own half-size lumas
// (`plain`) exposed, and inside U those of the base.
void baseHalfLumas(const ImageView& pic, const Plane& plain, const Box& U, const Plane& base, float gain,
                   Plane& lumaFull);

// The half-size lumas' two blurs for a face W pixels wide: the fine one (given back) and the mid
// one in `sc.midY`. The blurs are smooth, so they are made small and sampled back. The fine blur
// is often too narrow to change anything at half size: then it is the lumas.
const Plane& blurLumas(Scratch& sc, double W);

}  // namespace tavo::Promo::Finishing
