// The Studio look's moving film grain: a fixed field of seeded random values, shifted to a new
// place every 1/30 s, laid over the frame as a grey noise of at most 5 % alpha with a soft-light
// blend (the smooth form: b + (2g − 1) · b · (1 − b) for grey g over backdrop b, mixed by the
// noise's alpha). The same film time always gives the same grain, on any machine, and the frame
// is touched in one pass.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/image/image.h"

namespace tavo::Promo {

class FilmGrain {
public:
    // The field's shifts for one film time: n = t × 30 rounded (halves away from zero), shifted
    // by (137 n mod 997, 71 n mod 991).
    struct Shift {
        int x = 0, y = 0;
    };
    static long frameIndex(double t);
    static Shift shift(double t);

    // Canvases up to 1080 × 1920 take the grain; larger ones only in that corner.
    static constexpr int kMaxWidth = 1080, kMaxHeight = 1920;

    FilmGrain();
    // The grain of film time t over an opaque BGRA canvas.
    void apply(Image& canvas, double t) const;
    // The same over the rows [from, to) alone, for a frame drawn band by band.
    void applyRows(Image& canvas, double t, int from, int to) const;

private:
    void grainRows(Image& canvas, Shift s, int from, int to) const;

    // The field is made once per process and shared: it never changes.
    // Per field pixel one signed weight: the noise's alpha times (2 × grey − 1), scaled so that
    // about ±103 is the strongest grain.
    const std::vector<std::int8_t>& field_;
};

}  // namespace tavo::Promo
