// Eyes for frame preparation and cover tests: frames are tiny pictures that remember when they
// were grabbed, and the faces and person masks seen at each take time come from the test.
#pragma once

#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "engine/render/frame_prep.h"

namespace tavo::Renderer {

struct Grab {
    double time;
    int maxWidth, maxHeight;
    double toleranceAfter;
};

class FakeEyes : public Prep::Eyes {
public:
    // Faces seen in the frame grabbed at a take time (quality only when asked for).
    std::function<std::vector<Face>(double time)> facesAt = [](double) { return std::vector<Face>{}; };
    std::function<std::optional<Image>(double time)> personAt = [](double) { return std::optional<Image>{}; };
    std::set<double> unreadable;  // grabs at these times throw
    int width = 54, height = 96;  // size of every grabbed frame
    std::vector<Grab> grabs;
    int faceCalls = 0;

    const media::Frame& grab(double time, int maxWidth, int maxHeight, double toleranceAfter) override {
        grabs.push_back({time, maxWidth, maxHeight, toleranceAfter});
        if (unreadable.count(time)) throw media::MediaError("take.mp4: cannot read");
        // The frame before is let go, as the standard eyes reuse theirs: a caller still reading it
        // reads memory no longer its own.
        media::Frame& f = last_;
        f = {};
        f.time = time;
        f.width = width;
        f.height = height;
        f.stride = width * 4;
        f.pixels.assign(std::size_t(f.stride) * height, 0);
        std::memcpy(f.pixels.data(), &time, sizeof time);  // the picture says when it was taken
        return f;
    }

private:
    media::Frame last_;

public:
    std::vector<std::optional<UnitRect>> regions;  // the region of each call
    std::vector<bool> qualities;                   // whether each call asked for capture quality

    std::vector<Face> faces(const ImageView& picture, bool quality, const std::optional<UnitRect>& near) override {
        ++faceCalls;
        regions.push_back(near);
        qualities.push_back(quality);
        std::vector<Face> out = facesAt(timeOf(picture));
        // Faces outside the region are not seen.
        if (near)
            std::erase_if(out, [&](const Face& f) {
                return f.box.x < near->x || f.box.y < near->y || f.box.maxX() > near->maxX() ||
                       f.box.maxY() > near->maxY();
            });
        if (!quality)
            for (Face& f : out) f.captureQuality.reset();
        return out;
    }

    std::optional<Image> person(const ImageView& picture) override { return personAt(timeOf(picture)); }

    static double timeOf(const ImageView& picture) {
        double t;
        std::memcpy(&t, picture.data, sizeof t);
        return t;
    }
};

inline Face face(double x, double y, double w, double h, std::optional<double> quality = std::nullopt) {
    Face f;
    f.box = {x, y, w, h};
    f.confidence = 0.9;
    f.captureQuality = quality;
    return f;
}

}  // namespace tavo::Renderer
