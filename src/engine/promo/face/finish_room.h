#pragma once
// The last stage of the face finish: the room quieted, the person given clarity, the tone curve,
// the warmth and the 8-bit levels, over the whole picture.

#include <cstdint>

#include "engine/promo/face/finish_apply.h"
#include "engine/promo/face/finish_boxes.h"

namespace tavo::Promo::Finishing {

// The room finish, the warmth and the 8-bit levels of the whole picture into the out rows, over
// the base picture inside the work box and the finished face inside the face box (when
// `faceFinished`). The pool of light behind the head is centred a little above the nose of
// `face`, if there is one. `s` is the strength up to 1, `ev` the exposure in stops.
void finishRoom(const ImageView& pic, const FinishFrame& frame, const MatteFit* personFit, const FinishLook& look,
                const FaceShape* face, double faceWidth, double s, double ev, float gain, const Box& workBox,
                const Box& faceBox, bool faceFinished, const Plane& fineLumas, FrameBuffers& buffers,
                std::uint8_t* outRows, std::ptrdiff_t outStride);

}  // namespace tavo::Promo::Finishing
