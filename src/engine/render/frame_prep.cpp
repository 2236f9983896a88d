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

    const media::Frame& grab(double time, int maxWidth, int maxHeight, double toleranceAfter) override {
        // One decoding thread: the crew runs one eyes per usable processor, and a grabber mostly
        // seeks and decodes a short run from a key frame, where decoding threads only restart.
        if (!grabber_) grabber_.emplace(take_.string(), 0, 1);
        media::GrabOptions o;
        o.toleranceAfter = toleranceAfter;
        o.maxWidth = maxWidth;
        o.maxHeight = maxHeight;
        grabber_->grab(time, o, frame_);
        return frame_;
    }

    std::vector<Face> faces(const ImageView& picture, bool quality, const std::optional<UnitRect>& near) override {
        // A detector of its own rather than the loading one: finding faces needs only the face
        // detector, which is ready long before the landmark model, and the landmark model comes
        // from the one the loading detector holds once it is read. Work that asks no capture
        // quality goes on meanwhile.
        if (!detector_) detector_.emplace();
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
    media::Frame frame_;  // the last grab's
    std::optional<FaceDetector> detector_;
    std::future<FaceDetector> loading_;  // never taken: it holds the landmark model for the crew
    std::unique_ptr<PersonSegmenter> segmenter_;
};

// Frame preparation never fails a render: an unreadable frame or a failed analysis is no result.
const media::Frame* tryGrab(Eyes& eyes, double time, int maxWidth, int maxHeight, double toleranceAfter) {
    try {
        return &eyes.grab(time, maxWidth, maxHeight, toleranceAfter);
    } catch (const std::exception&) {
        return nullptr;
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

namespace {

// The search for the best frame around every held frame: where the face is in the held frame
// itself (a detection without capture quality), then every candidate's face quality.
class HeldSearch {
public:
    explicit HeldSearch(const Timeline& timeline) : timeline_(timeline) {
        const double step = 2 * timeline.frame;
        for (std::size_t i = 0; i < timeline.shots.size(); ++i) {
            if (!timeline.shots[i].still()) continue;
            held_.push_back(i);
            for (int k = -9; k <= 9; ++k) {
                const double t = timeline.shots[i].src.start + k * step;
                if (t >= 0) candidates_.push_back({held_.size() - 1, k, t});
            }
        }
        around_.resize(held_.size());
    }

    // The held frames' times, and the job that finds where the face is in held frame j.
    std::vector<double> heldTimes() const {
        std::vector<double> out;
        for (std::size_t i : held_) out.push_back(timeline_.shots[i].src.start);
        return out;
    }
    void findFace(std::size_t j, Eyes& mine) {
        const media::Frame* frame = tryGrab(mine, timeline_.shots[held_[j]].src.start, smallWidth, smallHeight, 0);
        if (!frame) return;
        const auto faces = tryFaces(mine, view(*frame), false);
        if (faces.empty()) return;
        const UnitRect& b = faces.front().box;
        around_[j] = UnitRect{b.x - b.w, b.y - b.h, 3 * b.w, 3 * b.h};
    }

    // The candidates' times, and the job that measures candidate j. Every candidate of a held
    // frame is measured in the same region around its face, so their scores compare.
    std::vector<double> candidateTimes() const {
        std::vector<double> out;
        for (const Candidate& c : candidates_) out.push_back(c.time);
        return out;
    }
    void measure(std::size_t j, Eyes& mine) {
        Candidate& c = candidates_[j];
        const media::Frame* frame = tryGrab(mine, c.time, smallWidth, smallHeight, 0);
        if (!frame) return;
        const auto faces = tryFaces(mine, view(*frame), true, around_[c.held]);
        const double q = !faces.empty() && faces.front().captureQuality ? *faces.front().captureQuality : -1.0;
        c.score = q - 0.004 * std::abs(c.k);
    }

    // Moves every held frame to its best candidate. Chosen in candidate order, so of equal scores
    // the lower k wins whatever thread measured it.
    void apply(Timeline& timeline) const {
        std::map<std::size_t, std::pair<double, double>> best;  // shot -> (time, score)
        for (const Candidate& c : candidates_) {
            const std::size_t shot = held_[c.held];
            auto [it, fresh] = best.try_emplace(shot, timeline.shots[shot].src.start, -1.0);
            if (c.score > it->second.second) it->second = {c.time, c.score};
        }
        for (const auto& [shot, choice] : best) timeline.shots[shot].src = {choice.first, choice.first};
    }

private:
    struct Candidate {
        std::size_t held;  // the held frame's place in held_
        int k;
        double time;
        double score = -2;  // below every measured score: no frame or no face
    };
    const Timeline& timeline_;
    std::vector<std::size_t> held_;
    std::vector<Candidate> candidates_;
    std::vector<std::optional<UnitRect>> around_;  // per held frame
};

// The take time whose frame gives a shot's face point.
double faceTime(const Timeline::Shot& shot) {
    return shot.still() ? shot.src.start : std::min(shot.src.end, shot.src.start + 0.05);
}

std::optional<UnitPoint> facePoint(const Timeline& timeline, std::size_t shot, Eyes& mine) {
    const media::Frame* frame = tryGrab(mine, faceTime(timeline.shots[shot]), smallWidth, smallHeight, timeline.frame);
    if (!frame) return std::nullopt;
    return face(view(*frame), mine);
}

// The held frames that a dim move covers: they get a cut-out.
std::vector<std::size_t> dimmedStills(const Timeline& timeline) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < timeline.shots.size(); ++i) {
        const auto& shot = timeline.shots[i];
        const bool underDim = std::any_of(timeline.moves.begin(), timeline.moves.end(), [&](const Move& m) {
            return m.kind == Move::Kind::dim && m.start < shot.reel.end && shot.reel.start < m.end;
        });
        if (shot.still() && underDim) out.push_back(i);
    }
    return out;
}

// The face points of `shots`, the cut-outs of `dimmed` and the jobs `beside` in one pass over the
// take: job k < shots.size() is the face point of shots[k], then come the cut-outs in turn, then
// the others.
void facesAndCutouts(const Timeline& timeline, const std::vector<std::size_t>& shots,
                     const std::vector<std::size_t>& dimmed, std::span<Eyes* const> eyes, Prepared& out,
                     const Beside& beside = {}) {
    const std::size_t n = shots.size(), m = n + dimmed.size();
    std::vector<double> times;
    for (std::size_t i : shots) times.push_back(faceTime(timeline.shots[i]));
    for (std::size_t i : dimmed) times.push_back(timeline.shots[i].src.start);
    if (beside.times) {
        const std::vector<double> more = beside.times(timeline);
        times.insert(times.end(), more.begin(), more.end());
    }
    std::vector<std::optional<Cutout>> cutouts(dimmed.size());
    spread(times, eyes, [&](std::size_t k, Eyes& mine) {
        if (k < n) {
            out.faces[shots[k]] = facePoint(timeline, shots[k], mine);
        } else if (k < m) {
            const media::Frame* frame = tryGrab(mine, times[k], 0, 0, 0);
            if (frame) cutouts[k - n] = cutout(view(*frame), mine);
        } else {
            beside.job(k - m, mine);
        }
    });
    for (std::size_t j = 0; j < dimmed.size(); ++j) {
        if (cutouts[j]) out.cutouts.emplace(int(dimmed[j]), std::move(*cutouts[j]));
    }
}

}  // namespace

void sharpenHolds(Timeline& timeline, std::span<Eyes* const> eyes) {
    HeldSearch search(timeline);
    const std::vector<double> held = search.heldTimes();
    spread(held, eyes, [&](std::size_t j, Eyes& mine) { search.findFace(j, mine); });
    const std::vector<double> candidates = search.candidateTimes();
    spread(candidates, eyes, [&](std::size_t j, Eyes& mine) { search.measure(j, mine); });
    search.apply(timeline);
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
    Prepared out;
    out.faces.resize(timeline.shots.size());
    std::vector<std::size_t> all(timeline.shots.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    facesAndCutouts(timeline, all, dimmedStills(timeline), eyes, out);
    return out;
}

Prepared prepare(Timeline& timeline, std::span<Eyes* const> eyes, const Beside& beside) {
    Prepared out;
    out.faces.resize(timeline.shots.size());
    HeldSearch search(timeline);
    std::vector<std::size_t> moving, held;
    for (std::size_t i = 0; i < timeline.shots.size(); ++i) (timeline.shots[i].still() ? held : moving).push_back(i);
    // First what needs no capture quality, while the landmark model is still being read: where
    // the face is in each held frame, and the face points of the moving shots, which the held
    // frames' moves leave as they are.
    std::vector<double> times = search.heldTimes();
    const std::size_t regions = times.size();
    for (std::size_t i : moving) times.push_back(faceTime(timeline.shots[i]));
    spread(times, eyes, [&](std::size_t k, Eyes& mine) {
        if (k < regions)
            search.findFace(k, mine);
        else
            out.faces[moving[k - regions]] = facePoint(timeline, moving[k - regions], mine);
    });
    const std::vector<double> candidates = search.candidateTimes();
    spread(candidates, eyes, [&](std::size_t j, Eyes& mine) { search.measure(j, mine); });
    search.apply(timeline);
    // Then the held frames where they now are: their face points and cut-outs.
    facesAndCutouts(timeline, held, dimmedStills(timeline), eyes, out, beside);
    return out;
}

Prepared run(const Timeline& timeline, Eyes& eyes) {
    Eyes* one[] = {&eyes};
    return run(timeline, one);
}

}  // namespace tavo::Renderer::Prep
