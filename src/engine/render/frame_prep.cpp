#include "engine/render/frame_prep.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/segmentation/segmentation.h"

namespace tavo::Renderer::Prep {
namespace {

// Face quality and face points are judged on small frames; only cut-outs need full size.
constexpr int smallWidth = 540;
constexpr int smallHeight = 960;

class StandardEyes : public Eyes {
public:
    explicit StandardEyes(std::filesystem::path take) : take_(std::move(take)) {}

    media::Frame grab(double time, int maxWidth, int maxHeight, double toleranceAfter) override {
        if (!grabber_) grabber_.emplace(take_.string());
        media::GrabOptions o;
        o.toleranceAfter = toleranceAfter;
        o.maxWidth = maxWidth;
        o.maxHeight = maxHeight;
        return grabber_->grab(time, o);
    }

    std::vector<Face> faces(const ImageView& picture, bool quality) override {
        if (!detector_) detector_.emplace();
        FaceOptions o;
        o.captureQuality = quality;
        return detector_->detect(picture, o);
    }

    std::optional<Image> person(const ImageView& picture) override {
        if (!segmenter_) segmenter_ = std::make_unique<PriorPersonSegmenter>();
        SegmentationRequest r;
        r.quality = SegmentationQuality::accurate;
        return segmenter_->segment(picture, r);
    }

private:
    std::filesystem::path take_;
    std::optional<media::FrameGrabber> grabber_;
    std::optional<FaceDetector> detector_;
    std::unique_ptr<PersonSegmenter> segmenter_;
};

// Frame preparation never fails a render: an unreadable frame or a failed analysis is no result.
std::optional<media::Frame> tryGrab(Eyes& eyes, double time, int maxWidth, int maxHeight, double toleranceAfter) {
    try {
        return eyes.grab(time, maxWidth, maxHeight, toleranceAfter);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<Face> tryFaces(Eyes& eyes, const ImageView& picture, bool quality) {
    try {
        return eyes.faces(picture, quality);
    } catch (const std::exception&) {
        return {};
    }
}

// Bilinear sample of a GRAY8 picture at (x, y) in pixel units (pixel centres at whole numbers +
// 0.5 are at x - 0.5); positions outside repeat the edge.
std::uint8_t sample(const Image& g, double x, double y) {
    const double fx = std::clamp(x - 0.5, 0.0, double(g.width() - 1));
    const double fy = std::clamp(y - 0.5, 0.0, double(g.height() - 1));
    const int x0 = int(fx), y0 = int(fy);
    const int x1 = std::min(x0 + 1, g.width() - 1), y1 = std::min(y0 + 1, g.height() - 1);
    const double ax = fx - x0, ay = fy - y0;
    const std::uint8_t* r0 = g.row(y0);
    const std::uint8_t* r1 = g.row(y1);
    const double top = r0[x0] + (r0[x1] - r0[x0]) * ax;
    const double bottom = r1[x0] + (r1[x1] - r1[x0]) * ax;
    return static_cast<std::uint8_t>(std::lround(top + (bottom - top) * ay));
}

}  // namespace

std::unique_ptr<Eyes> standardEyes(const std::filesystem::path& take) { return std::make_unique<StandardEyes>(take); }

ImageView view(const media::Frame& frame) {
    return {frame.width, frame.height, frame.stride,
            frame.format == media::PixelFormat::Gray ? PixelFormat::gray8 : PixelFormat::bgra8, frame.pixels.data()};
}

void sharpenHolds(Timeline& timeline, Eyes& eyes) {
    const double step = 2 * timeline.frame;
    for (auto& shot : timeline.shots) {
        if (!shot.still()) continue;
        const double t0 = shot.src.start;
        double bestTime = t0;
        double bestScore = -1;
        for (int k = -9; k <= 9; ++k) {
            const double t = t0 + k * step;
            if (t < 0) continue;
            const auto frame = tryGrab(eyes, t, smallWidth, smallHeight, 0);
            if (!frame) continue;
            const auto faces = tryFaces(eyes, view(*frame), true);
            const double q = !faces.empty() && faces.front().captureQuality ? *faces.front().captureQuality : -1.0;
            const double score = q - 0.004 * std::abs(k);
            if (score > bestScore) {
                bestScore = score;
                bestTime = t;
            }
        }
        shot.src = {bestTime, bestTime};
    }
}

std::optional<UnitPoint> face(const ImageView& picture, Eyes& eyes) {
    const auto faces = tryFaces(eyes, picture, false);
    const Face* best = nullptr;
    for (const Face& f : faces) {
        if (!best || f.box.area() > best->box.area()) best = &f;
    }
    if (!best) return std::nullopt;
    return UnitPoint{best->box.x + best->box.w / 2, best->box.y + best->box.h / 2};
}

std::optional<Cutout> cutout(const ImageView& picture, Eyes& eyes) {
    if (picture.width <= 0 || picture.height <= 0) return std::nullopt;
    std::optional<Image> mask;
    try {
        mask = eyes.person(picture);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!mask || mask->empty() || mask->format() != PixelFormat::gray8) return std::nullopt;
    const int W = mask->width(), H = mask->height();

    // The head row: the first row from the top with more than a sliver of person in it.
    std::optional<int> head;
    for (int y = 0; y < H && !head; ++y) {
        const std::uint8_t* row = mask->row(y);
        const int count = int(std::count_if(row, row + W, [](std::uint8_t v) { return v >= 128; }));
        if (count > W / 40) head = y;
    }
    if (!head) return std::nullopt;

    // Placed as the look fills the canvas with a frame: scaled to cover it, centred.
    const double w = picture.width, h = picture.height;
    const double s = std::max(Look::kWidth / w, Look::kHeight / h);
    const double ox = (Look::kWidth - s * w) / 2, oy = (Look::kHeight - s * h) / 2;
    Cutout out;
    out.mask = Image(Look::kWidth, Look::kHeight, PixelFormat::gray8);
    const double toMaskX = W / w, toMaskY = H / h;
    for (int y = 0; y < Look::kHeight; ++y) {
        std::uint8_t* row = out.mask.row(y);
        const double my = ((y + 0.5 - oy) / s) * toMaskY;
        for (int x = 0; x < Look::kWidth; ++x) row[x] = sample(*mask, ((x + 0.5 - ox) / s) * toMaskX, my);
    }
    out.headTop = (double(*head) / H * h * s + oy) / Look::kHeight;
    return out;
}

Prepared run(const Timeline& timeline, Eyes& eyes) {
    Prepared out;
    for (const auto& shot : timeline.shots) {
        const double t = shot.still() ? shot.src.start : std::min(shot.src.end, shot.src.start + 0.05);
        const auto frame = tryGrab(eyes, t, smallWidth, smallHeight, timeline.frame);
        out.faces.push_back(frame ? face(view(*frame), eyes) : std::nullopt);
    }
    for (std::size_t i = 0; i < timeline.shots.size(); ++i) {
        const auto& shot = timeline.shots[i];
        if (!shot.still()) continue;
        const bool dimmed = std::any_of(timeline.moves.begin(), timeline.moves.end(), [&](const Move& m) {
            return m.kind == Move::Kind::dim && m.start < shot.reel.end && shot.reel.start < m.end;
        });
        if (!dimmed) continue;
        const auto frame = tryGrab(eyes, shot.src.start, 0, 0, 0);
        if (!frame) continue;
        if (auto c = cutout(view(*frame), eyes)) out.cutouts.emplace(int(i), std::move(*c));
    }
    return out;
}

}  // namespace tavo::Renderer::Prep
