#pragma once
// A drawn face for the finish's tests: an upright (or rotated) set of landmarks with the
// regions where a 68-point landmark model puts them.

#include <cmath>
#include <vector>

#include "engine/promo/face/face_shape.h"

namespace tavo::Promo::Test {

// A face centred at (cx, cy) (origin bottom-left), about `w` pixels wide, turned by `angle`
// radians anticlockwise; squeeze < 1 narrows the picture's right half (a head turned that way).
inline FaceShape drawnFace(double cx, double cy, double w, double angle = 0, double squeeze = 1) {
    const double ca = std::cos(angle), sa = std::sin(angle);
    auto at = [&](double x, double y) {
        if (x > 0) x *= squeeze;
        return Point{cx + x * ca - y * sa, cy + x * sa + y * ca};
    };
    auto ellipse = [&](double ex, double ey, double rx, double ry, int n) {
        std::vector<Point> out;
        for (int i = 0; i < n; ++i) {
            const double t = M_PI - 2 * M_PI * i / n;
            out.push_back(at(ex + rx * std::cos(t), ey + ry * std::sin(t)));
        }
        return out;
    };
    FaceShape f;
    const double a = w / 2, b = 0.65 * w;
    for (int i = 0; i < 17; ++i) {
        const double t = M_PI + M_PI * i / 16;
        f.contour.push_back(at(a * std::cos(t), 0.1 * w + b * std::sin(t)));
    }
    f.leftEye = ellipse(-0.2 * w, 0.12 * w, 0.08 * w, 0.04 * w, 6);
    f.rightEye = ellipse(0.2 * w, 0.12 * w, 0.08 * w, 0.04 * w, 6);
    for (int i = 0; i < 5; ++i) {
        const double u = (i - 2) / 2.0;
        f.leftBrow.push_back(at(-0.2 * w + u * 0.1 * w, 0.22 * w - 0.02 * w * u * u));
        f.rightBrow.push_back(at(0.2 * w + u * 0.1 * w, 0.22 * w - 0.02 * w * u * u));
    }
    for (int i = 0; i < 4; ++i) f.nose.push_back(at(0, 0.1 * w - 0.06 * w * i));
    for (int i = 0; i < 5; ++i) f.nose.push_back(at(-0.08 * w + 0.04 * w * i, -0.12 * w - 0.02 * w * (i == 2)));
    f.lips = ellipse(0, -0.3 * w, 0.16 * w, 0.06 * w, 12);
    return f;
}

}  // namespace tavo::Promo::Test
