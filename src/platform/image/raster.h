#pragma once
// Pixel operations for composing frames: BGRA8 premultiplied pictures (GRAY8 for masks), moved
// and scaled with bilinear sampling, blurred, recoloured and laid over one another. Rows run top
// to bottom and coordinates are pixel edges (a pixel's centre is at +0.5). The destination is
// always an Image the caller owns and sized beforehand, so a caller that keeps its images pays
// for no allocation per frame. Colour operations assume opaque pictures (the frames of a movie);
// compositing happens on 8-bit premultiplied values in gamma space, and only exposure and
// saturation go through linear light.

#include "platform/image/image.h"
#include "platform/image/pixel_rows.h"

namespace tavo::raster {

// Scale about the origin, then move: a source point p lands at p × scale + (dx, dy).
struct Placement {
    double scale = 1;
    double dx = 0, dy = 0;

    // This placement followed by `next`.
    Placement then(const Placement& next) const {
        return {scale * next.scale, dx * next.scale + next.dx, dy * next.scale + next.dy};
    }
    bool isIdentity() const { return scale == 1 && dx == 0 && dy == 0; }
};

// What lies outside the source: its edge pixels repeated without end, or nothing.
enum class Edge { clamp, transparent };

// Pixel columns [x0, x1) and rows [y0, y1) of a picture: where an operation needs to work.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    // Grown by `by` pixels on every side.
    Box grown(int by) const { return {x0 - by, y0 - by, x1 + by, y1 + by}; }
    // The smallest box of whole pixels holding this one placed by `p`, plus one pixel around.
    Box placed(const Placement& p) const;
};

// dst = the source placed by `p`, sampled bilinearly; same pixel format as the source. With
// `only`, just the pixels inside that box are sampled and every other pixel is cleared to 0.
// Throws ImageError when the formats differ. `lanes` chooses the vector width for BGRA pictures
// (the same bytes on any).
void resample(const ImageView& src, Image& dst, const Placement& p, Edge edge, const Box* only = nullptr,
              Lanes lanes = Lanes::widest);

// dst = src (sizes and formats must agree).
void copy(const ImageView& src, Image& dst);

// Every channel of a BGRA picture multiplied by mask / 255 (the picture kept where the mask is).
// With `only`, the pixels outside that box are left as they are.
void keepWhereMask(Image& bgra, const ImageView& mask, const Box* only = nullptr);

// Black whose alpha is `strength` × `alpha` / 255 laid over an opaque BGRA picture, within
// `only` when given (the alpha must be 0 outside it).
void darken(Image& bgra, const ImageView& alpha, double strength = 1, const Box* only = nullptr);

// Premultiplied source-over of a picture of the same size, within `only` when given (the source
// must be transparent outside it); fully transparent pixels are skipped, opaque ones copied.
void over(Image& dst, const ImageView& src, const Box* only = nullptr);

// The same as resample(src, picture, p, edge, &only) followed by over(dst, picture, &only),
// without a picture of dst's size between them. Both pictures BGRA.
void overResampled(Image& dst, const ImageView& src, const Placement& p, Edge edge, const Box& only);

// Source-over of `sprite` placed by `p` (transparent outside it) with its premultiplied channels
// scaled by `opacity`; only the pixels inside the placed sprite's box (and inside `only`, when
// given) are touched.
void overPlaced(Image& dst, const ImageView& sprite, const Placement& p, double opacity, const Box* only = nullptr);

// Gaussian blur by sigma (pixels) in place; outside the picture is its clamped edge or nothing.
void gaussianBlur(Image& img, double sigma, Edge edge);

// The same blur of a BGRA picture, computed at half size when sigma is wide enough (4.5 or more)
// for the halving and the bilinear enlargement to change no pixel by more than about a level:
// a quarter of the pixels and half the kernel. The halving and the enlargement blur a little
// themselves, so the half-size blur is narrowed to leave the same total spread.
void gaussianBlurWide(Image& img, double sigma, Edge edge);

// dst = src reduced by area averaging to dst's size.
void shrink(const ImageView& src, Image& dst);

// dst = src stretched to dst's size on each axis alone (area averaging where it shrinks, bilinear
// where it grows). Throws ImageError when the formats differ.
void stretch(const ImageView& src, Image& dst);

// In linear light: saturation `saturation` (1 keeps the colour, 0 leaves the Rec. 709 luma) and
// then exposure by `ev` stops, in place on an opaque BGRA picture.
void saturateExpose(Image& bgra, double saturation, double ev);

// In place on an opaque BGRA picture: exposure by `ev` stops in linear light (results above
// white kept), then white of alpha `white` laid over, clamped to white.
void exposeAndWhiten(Image& bgra, double ev, double white);

// sRGB transfer functions on 0…1 values (the decoding extends linearly below 0, the encoding
// keeps values above 1 on the same curve).
double srgbToLinear(double v);
double linearToSrgb(double v);

}  // namespace tavo::raster
