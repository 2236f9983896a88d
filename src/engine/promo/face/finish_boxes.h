#pragma once
// The pixel boxes, plane reads and per-frame buffers the face finish's stages share.

#include <algorithm>

#include "engine/promo/face/face_shape.h"
#include "engine/promo/face/finish_kernels.h"

namespace tavo::Promo::Finishing {

// Whole-pixel box [x0, x1) × [y0, y1) in rows-down pixels.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    int w() const { return x1 - x0; }
    int h() const { return y1 - y0; }
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// A rectangle of picture coordinates (origin bottom-left) as the pixels it touches.
Box pixelsOf(const Rect& r, int width, int height);
Box unite(const Box& a, const Box& b);
Box grow(const Box& a, int m, int width, int height);

// Where a plane is read for a column or row (bilinear, edges clamped, as Plane::sample reads
// it): the two pixels and the weight of the second.
struct Lerp {
    int a = 0, b = 0;
    float t = 0;
};
inline Lerp lerpAt(float f, int size) {
    f = std::clamp(f - 0.5f, 0.0f, static_cast<float>(size - 1));
    const int a = static_cast<int>(f);
    return Lerp{a, std::min(a + 1, size - 1), f - a};
}
// A plane's row blended between its two rows for a picture row (once per row), to be read across.
__attribute__((always_inline)) inline void down(const Plane& p, const Lerp& cy, float* __restrict out) {
    const float* __restrict r0 = p.px(0, cy.a);
    const float* __restrict r1 = p.px(0, cy.b);
    const int len = p.width * p.channels;
    const float t = cy.t;
    for (int i = 0; i < len; ++i) out[i] = r0[i] + (r1[i] - r0[i]) * t;
}

// Buffers of one frame in flight; every thread that finishes frames has its own.
struct FrameBuffers {
    Plane base;              // the picture exposed and warped over the work box, linear light
    Plane low;               // the base reduced for the face's blurs, then its mid blur
    Plane smooth;            // the edge-keeping blur of the reduced base
    Plane face;              // the finished face over the face box
    Plane faceAmount;        // how much of the face finish each pixel of the face box has
    Plane baseHalfLumas;     // the base picture's lumas, half size
    Plane fineLumas;         // their fine blur
    Plane midLumas;          // their mid blur
    Plane pictureHalfLumas;  // the picture's own lumas, half size, when the caller has none
};

}  // namespace tavo::Promo::Finishing
