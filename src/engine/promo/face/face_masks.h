#pragma once
// The soft masks of a face's regions, which side of the face gets extra shade, and the person
// matte made from a segmentation mask.

#include <optional>
#include <utility>
#include <vector>

#include "engine/promo/face/face_shape.h"
#include "engine/promo/face/finish_kernels.h"

namespace tavo::Promo {

// Three mask pictures over `region` (picture coordinates, origin bottom-left), each holding a
// mask in each of its three channels, 0 outside to 1 inside, stored as 8-bit levels:
//   small  (blur 0.01 W):  brows, eyes, under the eyes
//   medium (blur 0.028 W): skin, lower face, jaw line
//   large  (blur 0.1 W):   whole face, shade half, empty
// They are rastered at a fixed 200-pixel width whatever the face's size.
struct Masks {
    Rect region;
    double scale = 1;            // bitmap pixels per picture pixel
    Plane small, medium, large;  // bitmaps, rows top first

    Masks(const FaceShape& face, double shadeSide);

    // The three channels of one picture at a point of picture coordinates (origin bottom-left).
    void sample(const Plane& which, double x, double y, float* out) const;

    static std::vector<Point> shrink(const std::vector<Point>& points, Point centre, double fraction);
    // The largest bitmap side: a degenerate face (a sliver of a region) cannot ask for a huge one.
    static constexpr int maxSide = 1000;
};

struct Shade {
    double side = 0;    // −1, 0 or +1 along the face's sideways direction
    double amount = 0;  // 0…1
};
// The darker cheek from the light when it is clearly uneven; otherwise the side turned away
// when the head is turned; otherwise none.
Shade shadeOf(const FaceShape& face, const std::optional<FaceLight>& light);

// The person matte over a picture of the guide's size: the segmentation mask (GRAY8, any size)
// stretched over it, its edges fitted to the guide's own edges, then hardened (0 below 0.45, 1
// above 0.92). The guide is opaque BGRA; the result is 0…1 per pixel.
void personMatte(const ImageView& mask, const ImageView& guide, Plane& matte);

// The same matte kept as its fitted coefficients (smooth, at 1/f of the picture's size), so a
// pass over the picture can make each row of it from the row's own luma as it goes, instead of
// reading a full-size matte made beforehand.
struct MatteFit {
    int width = 0, height = 0;  // the picture's size
    int f = 1;
    Plane ab;  // per cell: the guided filter's a and b
    // The matte at row y over columns [x0, x1), from the row's linear luma I (indexed from x0).
    void row(int y, int x0, int x1, const float* I, float* out) const;
};
void fitPersonMatte(const ImageView& mask, const ImageView& guide, MatteFit& fit);
// The same from the guide's half-size lumas (as halfLumas makes them) and its size, for a caller
// that hands the same lumas to the finish.
void fitPersonMatte(const ImageView& mask, const Plane& halfLumas, int width, int height, MatteFit& fit);

// The linear luma of a picture (opaque BGRA) reduced by two: each value the mean of its 2 × 2
// pixels (fewer at an odd right or bottom edge).
void halfLumas(const ImageView& picture, Plane& half);

}  // namespace tavo::Promo
