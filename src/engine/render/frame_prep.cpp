#include "engine/render/frame_prep.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <future>
#include <thread>

#include "platform/pixels/pixels.h"
#include "platform/segmentation/segmentation.h"

namespace tavo::Renderer::Prep {
namespace {

// Face quality and face points are judged on small frames; only cut-outs need full size.
constexpr int smallWidth = 540;
constexpr int smallHeight = 960;
// Take seconds within which a grabber reads on to the next frame asked for rather than seeking.
constexpr double kReadOn = 1.0;

class StandardEyes : public Eyes {
public:
    explicit StandardEyes(std::filesystem::path take) : take_(std::move(take)) {}
    // Eyes whose detector and landmark model start loading at once on a thread of their own: they
    // take most of a second, which the first frames' decoding can use meanwhile. A model that
    // cannot be read is left for the first detection that needs it to report.
    StandardEyes(std::filesystem::path take, bool early) : take_(std::move(take)) {
        if (!early) return;
        loading_ = std::async(std::launch::async, [] {
            FaceDetector d;
            try {
                d.load(true);
            } catch (const std::exception&) {
            }
            return d;
        });
    }

    media::Frame grab(double time, int maxWidth, int maxHeight, double toleranceAfter) override {
        if (!grabber_) grabber_.emplace(take_.string());
        media::GrabOptions o;
        o.toleranceAfter = toleranceAfter;
        o.maxWidth = maxWidth;
        o.maxHeight = maxHeight;
        return grabber_->grab(time, o);
    }

    std::vector<Face> faces(const ImageView& picture, bool quality, const std::optional<UnitRect>& near) override {
        if (!detector_) detector_.emplace(loading_.valid() ? loading_.get() : FaceDetector());
        FaceOptions o;
        o.captureQuality = quality;
        o.region = near;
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
    std::future<FaceDetector> loading_;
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

std::vector<Face> tryFaces(Eyes& eyes, const ImageView& picture, bool quality,
                           const std::optional<UnitRect>& near = std::nullopt) {
    try {
        return eyes.faces(picture, quality, near);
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

std::vector<std::unique_ptr<Eyes>> standardCrew(const std::filesystem::path& take) {
    const int count = std::clamp(pixels::usableCores(), 1, 4);
    std::vector<std::unique_ptr<Eyes>> out;
    // The crew shares one landmark model, so one of them loading it early serves them all.
    out.push_back(std::make_unique<StandardEyes>(take, true));
    for (int i = 1; i < count; ++i) out.push_back(standardEyes(take));
    return out;
}

void spread(std::span<const double> times, std::span<Eyes* const> eyes,
            const std::function<void(std::size_t, Eyes&)>& job) {
    std::vector<std::size_t> order(times.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return times[a] < times[b]; });
    const std::size_t threads = std::max<std::size_t>(1, std::min(eyes.size(), order.size()));
    // Neighbouring jobs go to one thread as a run, in take order: a grabber reads on between
    // them, and a stretch of the take is decoded by one grabber instead of by every thread that
    // takes a job in it. The runs are handed out in take order, each to the first thread free, so
    // every grabber still reads forward. A stretch holding more than a share of the jobs is cut
    // into one run per thread, at the cost of a decode from a key frame each (more runs would have
    // a thread read on through the runs between its own), so that no thread is left idle while
    // another works through it.
    const std::size_t longest = std::max<std::size_t>(1, (order.size() + 2 * threads - 1) / (2 * threads));
    std::vector<std::size_t> starts;  // where each run begins in `order`; one past the last at the end
    for (std::size_t k = 0; k < order.size();) {
        std::size_t end = k + 1;
        while (end < order.size() && times[order[end]] - times[order[end - 1]] < kReadOn) ++end;
        const std::size_t pieces = end - k > longest ? threads : 1;
        for (std::size_t p = 0; p < pieces; ++p) starts.push_back(k + (end - k) * p / pieces);
        k = end;
    }
    starts.push_back(order.size());
    std::atomic<std::size_t> next{0};
    auto work = [&](std::size_t w) {
        for (std::size_t r; (r = next.fetch_add(1)) + 1 < starts.size();) {
            for (std::size_t k = starts[r]; k < starts[r + 1]; ++k) job(order[k], *eyes[w]);
        }
    };
    std::vector<std::jthread> helpers;
    for (std::size_t w = 1; w < threads; ++w) helpers.emplace_back(work, w);
    work(0);
}

std::vector<Eyes*> pointers(const std::vector<std::unique_ptr<Eyes>>& crew) {
    std::vector<Eyes*> out;
    for (const auto& e : crew) out.push_back(e.get());
    return out;
}

std::unique_ptr<Eyes> standardEyes(const std::filesystem::path& take) { return std::make_unique<StandardEyes>(take); }

ImageView view(const media::Frame& frame) {
    return {frame.width, frame.height, frame.stride,
            frame.format == media::PixelFormat::Gray ? PixelFormat::gray8 : PixelFormat::bgra8, frame.pixels.data()};
}

void sharpenHolds(Timeline& timeline, std::span<Eyes* const> eyes) {
    struct Candidate {
        std::size_t shot;
        int k;
        double time;
        double score = -2;  // below every measured score: no frame or no face
    };
    const double step = 2 * timeline.frame;
    std::vector<std::size_t> held;
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < timeline.shots.size(); ++i) {
        if (!timeline.shots[i].still()) continue;
        held.push_back(i);
        for (int k = -9; k <= 9; ++k) {
            const double t = timeline.shots[i].src.start + k * step;
            if (t >= 0) candidates.push_back({i, k, t});
        }
    }
    // Where the face is in each held frame: every candidate of that frame is measured in the
    // same region around it, so their scores compare.
    std::map<std::size_t, UnitRect> around;
    std::vector<std::optional<UnitRect>> found(held.size());
    std::vector<double> heldTimes;
    for (std::size_t i : held) heldTimes.push_back(timeline.shots[i].src.start);
    spread(heldTimes, eyes, [&](std::size_t j, Eyes& mine) {
        const auto frame = tryGrab(mine, timeline.shots[held[j]].src.start, smallWidth, smallHeight, 0);
        if (!frame) return;
        const auto faces = tryFaces(mine, view(*frame), false);
        if (faces.empty()) return;
        const UnitRect& b = faces.front().box;
        found[j] = UnitRect{b.x - b.w, b.y - b.h, 3 * b.w, 3 * b.h};
    });
    for (std::size_t j = 0; j < held.size(); ++j) {
        if (found[j]) around.emplace(held[j], *found[j]);
    }
    std::vector<double> candidateTimes;
    for (const Candidate& c : candidates) candidateTimes.push_back(c.time);
    spread(candidateTimes, eyes, [&](std::size_t j, Eyes& mine) {
        Candidate& c = candidates[j];
        const auto frame = tryGrab(mine, c.time, smallWidth, smallHeight, 0);
        if (!frame) return;
        const auto region = around.find(c.shot);
        const auto faces = tryFaces(mine, view(*frame), true,
                                    region == around.end() ? std::nullopt : std::optional<UnitRect>(region->second));
        const double q = !faces.empty() && faces.front().captureQuality ? *faces.front().captureQuality : -1.0;
        c.score = q - 0.004 * std::abs(c.k);
    });
    // Chosen in candidate order, so of equal scores the lower k wins whatever thread measured it.
    std::map<std::size_t, std::pair<double, double>> best;  // shot -> (time, score)
    for (const Candidate& c : candidates) {
        auto [it, fresh] = best.try_emplace(c.shot, timeline.shots[c.shot].src.start, -1.0);
        if (c.score > it->second.second) it->second = {c.time, c.score};
    }
    for (const auto& [shot, choice] : best) timeline.shots[shot].src = {choice.first, choice.first};
}

void sharpenHolds(Timeline& timeline, Eyes& eyes) {
    Eyes* one[] = {&eyes};
    sharpenHolds(timeline, one);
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

Prepared run(const Timeline& timeline, std::span<Eyes* const> eyes) {
    const std::size_t n = timeline.shots.size();
    Prepared out;
    out.faces.resize(n);
    std::vector<std::size_t> dimmed;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& shot = timeline.shots[i];
        const bool underDim = std::any_of(timeline.moves.begin(), timeline.moves.end(), [&](const Move& m) {
            return m.kind == Move::Kind::dim && m.start < shot.reel.end && shot.reel.start < m.end;
        });
        if (shot.still() && underDim) dimmed.push_back(i);
    }
    // One pass for both: job i < n is shot i's face point, job n + j the cut-out of dimmed[j].
    std::vector<double> times;
    for (const auto& shot : timeline.shots)
        times.push_back(shot.still() ? shot.src.start : std::min(shot.src.end, shot.src.start + 0.05));
    for (std::size_t i : dimmed) times.push_back(timeline.shots[i].src.start);
    std::vector<std::optional<Cutout>> cutouts(dimmed.size());
    spread(times, eyes, [&](std::size_t i, Eyes& mine) {
        if (i < n) {
            const auto frame = tryGrab(mine, times[i], smallWidth, smallHeight, timeline.frame);
            if (frame) out.faces[i] = face(view(*frame), mine);
        } else {
            const auto frame = tryGrab(mine, times[i], 0, 0, 0);
            if (frame) cutouts[i - n] = cutout(view(*frame), mine);
        }
    });
    for (std::size_t j = 0; j < dimmed.size(); ++j) {
        if (cutouts[j]) out.cutouts.emplace(int(dimmed[j]), std::move(*cutouts[j]));
    }
    return out;
}

Prepared run(const Timeline& timeline, Eyes& eyes) {
    Eyes* one[] = {&eyes};
    return run(timeline, one);
}

}  // namespace tavo::Renderer::Prep
