/*
 * Finishes one camera picture: works out how strongly to expose and warp it, prepares the face
 * masks, then runs the base, face and room stages over buffers they share. Those stages depend on
 * their order, since the base picture feeds the half-size lumas, these feed the blurs, and the
 * blurs feed the face and room work. Frame buffers belong to the calling thread, while the single
 * cached set of masks is shared between threads under a lock. Weak strength, a missing face or a
 * small one switches parts of the work off.
 */
#include "engine/promo/face/finish_apply.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "engine/promo/face/finish_base.h"
#include "engine/promo/face/finish_face.h"
#include "engine/promo/face/finish_kernels.h"
#include "engine/promo/face/finish_room.h"
#include "engine/promo/promo_failure.h"
#include "engine/render/easing.h"

namespace tavo::Promo {

using namespace Finishing;

namespace {

float smooth01(double r) { return static_cast<float>(Ease::smoothstep(r)); }

// Buffers of one frame in flight; every thread that finishes frames has its own.
thread_local FrameBuffers scratch;

// Each step of Finish::applyTo below, in the order it takes them.

// The picture, its matte and its half-size lumas must agree in size.
void checkFrame(const ImageView& pic, const FinishFrame& frame) {
    validate(pic, "the face finish");
    if (pic.format != PixelFormat::bgra8) throw Failure("the face finish needs a BGRA picture");
    if (frame.person && (frame.person->width != pic.width || frame.person->height != pic.height))
        throw Failure("the face finish: the person matte is not the picture's size");
    // Half sizes round up, so a picture 1081 pixels wide needs 541 lumas and its last column keeps
    // one of its own.
    if (frame.halfLumas && (frame.halfLumas->width != (pic.width + 1) / 2 ||
                            frame.halfLumas->height != (pic.height + 1) / 2 || frame.halfLumas->channels != 1))
        throw Failure("the face finish: the half-size lumas are not the picture's");
    if (frame.personFit && (frame.personFit->width != pic.width || frame.personFit->height != pic.height))
        throw Failure("the face finish: the person matte is not the picture's size");
}

// The picture written out untouched.
void copyRows(const ImageView& pic, std::uint8_t* outRows, std::ptrdiff_t outStride) {
    // Copied row by row because the two strides may differ.
    for (int y = 0; y < pic.height; ++y)
        std::memmove(outRows + outStride * y, pic.row(y), static_cast<std::size_t>(pic.width) * 4);
}

}  // namespace

double Finish::exposureFor(const std::optional<FaceLight>& light, double presence, double strength) const {
    if (!light) return 0;
    const double L = light->level, R = light->room;
    double ev = 0;
    if (L < 0.5) {
        // A dark face is lifted only against a brighter room: the lift starts when the room is 1.4
        // times as bright as the face and is full at 2.6 times, so an evenly dark scene stays
        // dark.
        const double r = std::clamp((R / std::max(L, 0.05) - 1.4) / 1.2, 0.0, 1.0);
        ev = look.exposure * smooth01(r) * 2.2 * std::log2(0.5 / std::max(L, 0.08));
    } else if (L > 0.8) {
        // With look.exposure at 0.5, a level of 0.9 gives 1.1 × log2(0.8 / 0.9), about −0.19
        // stops.
        ev = look.exposure * 2.2 * std::log2(0.8 / L);
    }
    ev = std::clamp(ev, -0.3, 0.5);
    // The floor on presence keeps at least half the correction for as long as there is a light,
    // even where the face itself has faded out.
    return std::max(presence, 0.5) * std::min(strength, 1.0) * ev;
}

double Finish::warpAmount(const FaceShape& face, double presence, double strength) const {
    // The warp fades out as the head turns: full up to a turn of 0.12, half at 0.21, none from
    // 0.30.
    const double t = std::clamp((face.turn() - 0.12) / (0.30 - 0.12), 0.0, 1.0);
    const double A = (1 - t * t * (3 - 2 * t)) * presence * std::min(strength, 1.5) * look.shape * face.width();
    // A pull of 0.3 pixels or less counts as none, which spares the caller the warp.
    return A > 0.3 ? A : 0;
}

int Finish::maskBuilds() const {
    std::lock_guard<std::mutex> guard(lock_);
    return builds_;
}

std::pair<std::shared_ptr<const Masks>, std::shared_ptr<const MaskSamples>> Finish::masksFor(const FaceShape& face,
                                                                                             int width, int height,
                                                                                             double side) {
    std::vector<Point> pts = face.points();
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Points are compared exactly, so the slightest movement of the face makes new masks.
        if (cache_ && cache_->points == pts && cache_->width == width && cache_->height == height &&
            cache_->side == side)
            return {cache_->masks, cache_->samples};
    }
    // Built outside the lock so that other threads are not held up; two threads that miss together
    // both build, and the later one stays in the cache.
    auto masks = std::make_shared<const Masks>(face, side);
    std::vector<float> storage;
    {
        std::lock_guard<std::mutex> guard(lock_);
        storage = std::move(spare_);
        // A moved-from vector has no guaranteed content, so it is emptied before another thread
        // can take it.
        spare_.clear();
    }
    auto samples = std::make_shared<MaskSamples>(*masks, width, height, std::move(storage));
    std::lock_guard<std::mutex> guard(lock_);
    // Samples nobody else holds any more give their storage to the next ones; those still in use
    // by a frame in flight are left alone.
    if (cache_ && cache_->samples && cache_->samples.use_count() == 1) spare_ = std::move(cache_->samples->v);
    cache_ = Cached{std::move(pts), width, height, side, masks, samples};
    ++builds_;
    return {masks, samples};
}

Image Finish::apply(const ImageView& pic, const FinishFrame& frame, double strength) {
    validate(pic, "the face finish");
    if (pic.format != PixelFormat::bgra8) throw Failure("the face finish needs a BGRA picture");
    if (!(strength > 0.001)) return Image::copyOf(pic);
    Image out = Image::uninitialised(pic.width, pic.height, PixelFormat::bgra8);  // every pixel is written
    applyTo(pic, frame, strength, out.data(), out.stride());
    return out;
}

void Finish::applyTo(const ImageView& pic, const FinishFrame& frame, double strength, std::uint8_t* outRows,
                     std::ptrdiff_t outStride) {
    checkFrame(pic, frame);
    // A full matte takes precedence over its fit when the frame carries both.
    const MatteFit* personFit = frame.person ? nullptr : frame.personFit;
    if (!(strength > 0.001)) {
        copyRows(pic, outRows, outStride);
        return;
    }

    const int width = pic.width, height = pic.height;
    const FaceShape* face = frame.face ? &*frame.face : nullptr;
    const double presence = face ? std::clamp(frame.presence, 0.0, 1.0) : 0.0;
    const double s = std::min(strength, 1.0);
    const double ev = exposureFor(frame.light, presence, strength);
    // Stops become a factor on linear light: 0.5 stops give about 1.41.
    const float gain = static_cast<float>(std::exp2(ev));
    const double faceStrength = s * presence;
    // Without a face the blurs still need a scale, so 0.3 of the height stands in: 324 pixels for
    // a height of 1080.
    const double faceWidth = face ? face->width() : 0.3 * height;
    FrameBuffers& buffers = scratch;

    // The face-region work: a warp around the jaw and the face kernel over the masks' region.
    Warp warp;
    if (face && look.shape > 0.001 && faceStrength > 0.01) {
        const double pull = warpAmount(*face, presence, strength);
        if (pull > 0) warp = jawWarp(*face, pull, faceWidth, width, height);
    }
    std::shared_ptr<const Masks> masks;
    std::shared_ptr<const MaskSamples> samples;
    Box faceBox;
    Shade shade;
    if (face && faceStrength > 0.01 && faceWidth > 40) {
        shade = shadeOf(*face, frame.light);
        // Holding `samples` until the end of the frame keeps its use count above 1 while it is
        // cached, so another thread cannot recycle its storage meanwhile.
        std::tie(masks, samples) = masksFor(*face, width, height, shade.side);
        faceBox = samples->box;
        // From here a null `masks` means no face work: finishFace is skipped and finishRoom is
        // told so.
        if (faceBox.empty()) masks.reset();
    }
    // The work box: all the face work touches, grown by the reach of the blurs that read around it.
    const int margin = static_cast<int>(std::ceil(0.04 * faceWidth + 3 * 0.02 * faceWidth)) + 2;
    const Box workBox = grow(unite(warp.box, faceBox), margin, width, height);

    if (!workBox.empty()) exposeAndWarp(pic, workBox, warp, gain, buffers.base);
    const Plane* plain = frame.halfLumas;
    if (!plain) {
        halfLumas(pic, buffers.pictureHalfLumas);
        plain = &buffers.pictureHalfLumas;
    }
    baseHalfLumas(pic, *plain, workBox, buffers.base, gain, buffers.baseHalfLumas);
    // `fineLumas` may refer to buffers.baseHalfLumas itself, so that plane must stay untouched
    // until the last stage has read it.
    const Plane& fineLumas = blurLumas(buffers, faceWidth);
    if (masks)
        finishFace(pic, frame, personFit, look, *samples, faceBox, workBox, fineLumas, faceWidth, ev, faceStrength,
                   shade, buffers);
    // Runs with or without a face, as it is the stage that is handed the output rows.
    finishRoom(pic, frame, personFit, look, face, faceWidth, s, ev, gain, workBox, faceBox, masks != nullptr, fineLumas,
               buffers, outRows, outStride);
}

}  // namespace tavo::Promo
