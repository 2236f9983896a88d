#pragma once
// What the face finish knows about one face in one picture: its landmark geometry (FaceShape),
// the light measured on it (FaceLight) and the running person mask of the clip (PersonMask).
// Points are pixels of the analysed picture with the origin at its lower-left corner and y
// growing upwards.

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/faces/faces.h"
#include "platform/image/image.h"

namespace tavo::Promo {

using Point = PixelPoint;

// Vector arithmetic on points, for the face's geometry.
inline Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
inline Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
inline Point operator*(Point a, double k) { return {a.x * k, a.y * k}; }
inline double length(Point a) { return std::hypot(a.x, a.y); }

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
    double maxX() const { return x + w; }
    double maxY() const { return y + h; }
    bool empty() const { return !(w > 0) || !(h > 0); }
    bool operator==(const Rect&) const = default;
    Rect grown(double dx, double dy) const { return {x - dx, y - dy, w + 2 * dx, h + 2 * dy}; }
    Rect intersected(const Rect& o) const;
};

struct FaceShape {
    std::vector<Point> contour;  // temple, round the chin, other temple; at least 15 points
    std::vector<Point> leftEye;
    std::vector<Point> rightEye;
    std::vector<Point> leftBrow;
    std::vector<Point> rightBrow;
    std::vector<Point> nose;
    std::vector<Point> lips;  // outer outline

    // The shape of detected landmarks (which must be counted from the bottom-left corner);
    // nothing when the contour has fewer than 15 points or a region is empty.
    static std::optional<FaceShape> make(const FaceLandmarks& landmarks);
    // Centroid; (0, 0) for an empty list.
    static Point mean(const std::vector<Point>& points);

    std::vector<Point> points() const;                       // the seven lists joined in field order
    FaceShape with(const std::vector<Point>& points) const;  // refilled; unchanged on a length mismatch
    FaceShape moved(double dx, double dy) const;

    double width() const;  // distance of contour points 1 and count − 2
    Point noseCentre() const;
    Point up() const;              // unit vector from the chin towards the brows
    Point side() const;            // up turned a quarter turn clockwise
    double across(Point p) const;  // offset from the nose centre along side()
    double turn() const;           // 0 frontal … towards 1 in profile
    double farSide() const;        // +1 or −1: the side turned away
    Point forehead() const;
    std::vector<Point> outline() const;  // contour + 11 arc points over the forehead
    Rect bounds() const;
    // p + W × (u × up + a × side).
    Point along(Point p, double u, double a) const;

    bool operator==(const FaceShape&) const = default;
};

// The light on a face, read from the 8-bit values of the analysed picture without linearising.
struct FaceLight {
    double level = 0;      // mean luma of both cheeks and the forehead
    double side = 0;       // cheek balance, −1…1, positive when the cheek at higher x is brighter
    Point tone;            // mean (Cb, Cr) of the same windows
    double underEyes = 1;  // under-eye luma over cheek luma, at most 1.2
    double room = 0;       // mean luma beside and above the head

    bool operator==(const FaceLight&) const = default;

    // `pixels` is a BGRA picture of width × height pixels, rows top first, `bytesPerRow` apart;
    // nothing when the face is 30 pixels wide or less or a cheek or forehead window lies wholly
    // outside the picture.
    static std::optional<FaceLight> measure(const std::uint8_t* pixels, int width, int height,
                                            std::ptrdiff_t bytesPerRow, const FaceShape& face);
};

// The person segmentation of the clip, kept steady over time.
struct PersonMask {
    std::vector<std::uint8_t> bytes;  // width × height, rows top first; 0 background, 255 person
    std::int64_t width = 0;
    std::int64_t height = 0;
    double time = 0;

    // A new mask of the given GRAY8 buffer's size: where this mask has the same size, each byte
    // is the mean (rounded down) of old and new unless they differ by more than 96, where the new
    // byte is taken; otherwise the new buffer whole. A view without data gives this mask unchanged.
    PersonMask averaged(const ImageView& segmentation, double at) const;
};

}  // namespace tavo::Promo
