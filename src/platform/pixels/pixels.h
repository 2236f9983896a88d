// Pixel operations on premultiplied BGRA pictures that lean on libraries: scaling (libyuv) and a
// wide Gaussian blur of a coverage mask (OpenCV). Rows run top to bottom.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/image/image.h"

namespace tavo::pixels {

struct IntRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const IntRect&) const = default;
};

// Scales the area `from` of a BGRA picture to an output of outWidth x outHeight pixels and
// writes the output rows [rowBegin, rowEnd) only; output row r goes to out + r * outStride.
// Interpolates bilinearly (two source rows and columns per pixel), so shrinking by more than
// two loses detail: halve() the picture first. Exact halving averages 2 x 2 pixels. Pixels
// beyond the picture's edge repeat the edge. Separate row ranges may be written from separate
// threads at once. `from` must lie inside the picture and the sizes must be positive.
void scaleRows(const ImageView& source, IntRect from, int outWidth, int outHeight, int rowBegin, int rowEnd,
               std::uint8_t* out, std::ptrdiff_t outStride);
// The same for the part `clip` of the output only (output coordinates; clipped to the output).
// With exactLevels false the output may come out uniformly dimmer by the returned factor (libyuv's
// interpolation weighs by 127/128), for a caller that scales the pixels anyway and folds the
// correction in; with true it is corrected here and the result is 1.
double scaleArea(const ImageView& source, IntRect from, int outWidth, int outHeight, IntRect clip, std::uint8_t* out,
                 std::ptrdiff_t outStride, bool exactLevels = true);

// Halves the area `from` (its sides taken down to even numbers) by averaging each 2 x 2 block,
// writing rows [rowBegin, rowEnd) of the from.width / 2 x from.height / 2 output.
void halveRows(const ImageView& source, IntRect from, int rowBegin, int rowEnd, std::uint8_t* out,
               std::ptrdiff_t outStride);

// Multiplies every byte of the area by `gain` (at most 2), saturating at 255.
void applyGain(std::uint8_t* area, std::ptrdiff_t stride, int width, int height, double gain);

// Blurs a one-byte-per-pixel mask in place with a Gaussian of the given sigma (pixels); pixels
// beyond the edge count as 0. Costs tens of milliseconds for a large mask: for masks that change
// rarely (card shadows), not per frame.
void gaussianBlurMask(Image& mask, double sigma);

// How many threads the process may keep busy at once (its affinity held to its cgroup quota), at least 1.
int usableCores();

}  // namespace tavo::pixels
