#include "engine/promo/face/face_pass.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <set>
#include <thread>

#include "engine/promo/face/face_masks.h"
#include "platform/engine_events/engine_events.h"

namespace tavo::Promo {

namespace {

long nearest(double v) { return std::lround(v); }  // halves away from zero

// The detector's own sizes: a full search brings the picture to 960 x 540 (long x short side),
// and a face must fill its 80-pixel window.
constexpr double kDetectLong = 960, kDetectShort = 540, kWindow = 80;
// A followed face is searched for down to this fraction of its last size.
constexpr double kFollowShrink = 0.6;
// The fewest samples worth a thread of their own (its reader and detector take a while to start).
constexpr long kStretchSamples = 30;

// Presence of a frontal face from its contour's asymmetry about the nose line.
double presenceOf(const FaceShape& f) {
    const std::size_t n = f.contour.size();
    const double a = std::abs(f.across(f.contour[n - 3])), b = std::abs(f.across(f.contour[2]));
    const double asym = std::abs(a - b) / std::max(a + b, 1.0);
    const double t = std::clamp((asym - 0.45) / 0.3, 0.0, 1.0);
    return 1 - t * t * (3 - 2 * t);
}

}  // namespace

std::optional<FaceOptions> FaceOptions::look(const std::string& name, std::optional<UnitRect> camera) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    FaceOptions o;
    if (lower == engine_events::Face::natural) {
        o.strength = 0.75;
        o.shape = 0;
    } else if (lower == engine_events::Face::sculpted) {
        o.strength = 1.0;
        o.shape = 0.012;
    } else {
        return std::nullopt;
    }
    o.camera = camera.value_or(UnitRect{0, 0, 1, 1});
    return o;
}

FacePass::Box FacePass::area(int width, int height) const {
    const UnitRect& c = options_.camera;
    const double x0 = std::floor(c.x * width), y0 = std::floor(c.y * height);
    const double x1 = std::ceil(c.maxX() * width), y1 = std::ceil(c.maxY() * height);
    const int bx0 = static_cast<int>(std::clamp(x0, 0.0, double(width)));
    const int by0 = static_cast<int>(std::clamp(y0, 0.0, double(height)));
    const int bx1 = static_cast<int>(std::clamp(x1, 0.0, double(width)));
    const int by1 = static_cast<int>(std::clamp(y1, 0.0, double(height)));
    if (bx1 <= bx0 || by1 <= by0) return {};
    return {bx0, by0, bx1 - bx0, by1 - by0};
}

std::vector<double> FacePass::gaussian(const std::vector<double>& v, double sigma) {
    const int n = static_cast<int>(v.size());
    const int r = static_cast<int>(std::ceil(2.5 * sigma));
    std::vector<double> out(v.size());
    for (int i = 0; i < n; ++i) {
        double sum = 0, weights = 0;
        for (int j = std::max(0, i - r); j <= std::min(n - 1, i + r); ++j) {
            const double w = std::exp(-double(j - i) * (j - i) / (2 * sigma * sigma));
            sum += w * v[j];
            weights += w;
        }
        out[i] = sum / std::max(weights, 1e-6);
    }
    return out;
}

FacePass FacePass::analyse(const Frames& frames, double talk, double fps, const std::vector<double>& cuts,
                           const FaceOptions& options, const std::function<void(double)>& progress,
                           std::shared_ptr<PersonSegmenter> segmenter, std::shared_ptr<FaceDetector> detector) {
    return analyse([&frames] { return frames; }, 1, talk, fps, cuts, options, progress, std::move(segmenter),
                   std::move(detector));
}

// Following the face from one sample to the next: the last accepted shape and where to look for it next.
struct FacePass::Track {
    std::optional<FaceShape> previous;
    std::optional<UnitRect> box;  // tracking box, unit coordinates, top-left origin
    bool lost = true;
    double faceSide = 0;  // the last found face's box, its longer side in pixels

    void lose() {
        previous.reset();
        box.reset();
        lost = true;
    }
};

long FacePass::follow(long from, long to, Track& track, const Frames& frames, FaceDetector& detector,
                      const std::vector<bool>& cut, const std::function<void()>& started) {
    long firstRead = -1;
    for (long i = from; i < to; ++i) {
        if (started) started();
        if (cut[i]) track.lose();
        std::shared_ptr<const Image> picture;
        try {
            picture = frames(std::max(i / fps_, 0.02));
        } catch (const std::exception&) {
            picture.reset();
        }
        if (!picture || picture->empty()) continue;
        const Box R = area(picture->width(), picture->height());
        if (R.w < 16 || R.h < 16) continue;
        if (firstRead < 0) firstRead = i;
        const ImageView full = picture->view();
        const ImageView cam{R.w, R.h, full.stride, full.format, full.row(R.y) + 4 * R.x};

        const bool fullDetection = i % 5 == 0 || track.lost;
        tavo::FaceOptions ask;
        ask.landmarks = true;
        ask.origin = Origin::bottomLeft;
        if (!track.lost && track.box) {
            // While a face is followed only faces near its size are looked for (a smaller one
            // would not win over it), on a detection picture that much smaller, never larger than
            // a search for every face: around it, or over the whole region on every fifth sample.
            // Once it is lost, the next search is for every face again.
            const double shortSide = std::min(R.w, R.h);
            const double fullScale = std::max(kDetectLong / std::max(R.w, R.h), kDetectShort / shortSide);
            ask.minFace =
                std::clamp(kFollowShrink * track.faceSide / shortSide, kWindow / (fullScale * shortSide), 1.0);
            if (!fullDetection) ask.region = flippedVertically(*track.box);
        }
        std::vector<Face> found;
        try {
            found = detector.detect(cam, ask);
        } catch (const std::exception&) {
            found.clear();
        }
        // The largest face wins; the earlier on a tie.
        const Face* best = nullptr;
        for (const Face& f : found)
            if (!best || f.box.area() > best->box.area()) best = &f;
        std::optional<FaceShape> shape;
        if (best && best->landmarks && (fullDetection || best->confidence >= 0.5))
            shape = FaceShape::make(*best->landmarks);
        if (shape && !fullDetection && track.previous) {
            const std::vector<Point> a = shape->points(), b = track.previous->points();
            if (a.size() == b.size()) {
                double d = 0;
                for (std::size_t k = 0; k < a.size(); ++k) d += std::hypot(a[k].x - b[k].x, a[k].y - b[k].y);
                if (d / a.size() > 0.16 * track.previous->width()) shape.reset();
            }
        }
        if (!shape) {
            track.lose();
            continue;
        }
        // Next sample's tracking box: the landmarks' box grown as a detector box relates to it.
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const Point& p : shape->points()) {
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
        const double lw = std::max((x1 - x0) / R.w, 0.001), lh = std::max((y1 - y0) / R.h, 0.001);
        // Landmark box in unit coordinates with a top-left origin; the search box around it.
        const UnitRect L{x0 / R.w, 1 - y1 / R.h, lw, lh};
        // dlib's landmarks sit inside its detection box about as tightly as this; kept inside
        // the picture.
        const double bx0 = std::max(0.0, L.x - 0.35 * L.w), by0 = std::max(0.0, L.y - 0.5 * L.h);
        const double bx1 = std::min(1.0, L.x + 1.35 * L.w), by1 = std::min(1.0, L.y + 1.5 * L.h);
        track.box = UnitRect{bx0, by0, std::max(bx1 - bx0, 0.001), std::max(by1 - by0, 0.001)};
        track.faceSide = std::max(best->box.w * R.w, best->box.h * R.h);
        lights_[i] = FaceLight::measure(cam.data, cam.width, cam.height, cam.stride, *shape);
        // Into picture coordinates (origin at the picture's bottom-left).
        faces_[i] = shape->moved(R.x, picture->height() - (R.y + R.h));
        track.previous = shape;
        track.lost = false;
    }
    return firstRead;
}

FacePass FacePass::analyse(const FrameReaders& readers, int threads, double talk, double fps,
                           const std::vector<double>& cuts, const FaceOptions& options,
                           const std::function<void(double)>& progress, std::shared_ptr<PersonSegmenter> segmenter,
                           std::shared_ptr<FaceDetector> detector) {
    FacePass pass;
    pass.options_ = options;
    pass.fps_ = fps;
    pass.finish_->look.shape = options.shape;
    pass.segmenter_ = segmenter ? std::move(segmenter) : std::make_shared<PriorPersonSegmenter>();

    const long n = std::max<long>(1, nearest(talk * fps));
    std::set<long> cutSamples;
    for (double c : cuts) cutSamples.insert(nearest(c * fps));
    pass.faces_.assign(n + 1, std::nullopt);
    pass.lights_.assign(n + 1, std::nullopt);
    pass.shots_.assign(n + 1, 0);
    std::vector<bool> cut(n + 1, false);
    for (long i = 1, shot = 0; i <= n; ++i) {
        cut[i] = cutSamples.count(i) != 0;
        shot += cut[i];
        pass.shots_[i] = static_cast<int>(shot);
    }

    // Every fifth sample runs a full detection, after which the track no longer depends on the
    // samples before it: the clip is cut into that many stretches starting on such samples and
    // each is followed on its own thread with its own reader and detector. An injected detector
    // serves one thread.
    const int parts =
        static_cast<int>(std::clamp<long>(detector ? 1 : threads, 1, std::max<long>(1, (n + 1) / kStretchSamples)));
    std::vector<long> starts;
    for (int k = 0; k < parts; ++k) starts.push_back(k == 0 ? 0 : (k * (n + 1) / parts) / 5 * 5);
    starts.push_back(n + 1);

    std::mutex progressLock;
    long begun = 0;
    const std::function<void()> started = [&] {
        std::lock_guard lock(progressLock);
        if (begun % 30 == 0 && progress) progress(double(begun) / n);
        ++begun;
    };
    std::vector<Track> ends(parts);
    std::vector<long> firstRead(parts, -1);
    std::vector<std::exception_ptr> errors(parts);
    auto run = [&](int k) {
        try {
            std::shared_ptr<FaceDetector> own = detector ? detector : std::make_shared<FaceDetector>();
            firstRead[k] = pass.follow(starts[k], starts[k + 1], ends[k], readers(), *own, cut, started);
        } catch (...) {
            errors[k] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    for (int k = 1; k < parts; ++k) workers.emplace_back(run, k);
    run(0);
    for (std::thread& t : workers) t.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);

    // A stretch whose first picture is no full detection of its own (a picture missing at its
    // start) depends on the track that came into it: followed again from that track.
    std::shared_ptr<FaceDetector> again;
    for (int k = 1; k < parts; ++k) {
        const Track& into = ends[k - 1];
        // Up to its first picture (or through it, without one) a cut loses the track anyway.
        const long s = firstRead[k], last = s >= 0 ? s : starts[k + 1] - 1;
        const bool cutIn = std::any_of(cut.begin() + starts[k], cut.begin() + last + 1, [](bool c) { return c; });
        const bool own = (s >= 0 && s % 5 == 0) || cutIn;
        if (own || into.lost) continue;
        for (long i = starts[k]; i < starts[k + 1]; ++i) {
            pass.faces_[i].reset();
            pass.lights_[i].reset();
        }
        if (!again) again = detector ? detector : std::make_shared<FaceDetector>();
        ends[k] = into;
        pass.follow(starts[k], starts[k + 1], ends[k], readers(), *again, cut, {});
    }
    pass.smooth();
    if (progress) progress(1.0);
    return pass;
}

FacePass FacePass::fromSamples(std::vector<std::optional<FaceShape>> faces,
                               std::vector<std::optional<FaceLight>> lights, std::vector<int> shots, double fps,
                               const FaceOptions& options, std::shared_ptr<PersonSegmenter> segmenter) {
    FacePass pass;
    pass.options_ = options;
    pass.fps_ = fps;
    pass.finish_->look.shape = options.shape;
    pass.faces_ = std::move(faces);
    pass.lights_ = std::move(lights);
    pass.shots_ = std::move(shots);
    pass.shots_.resize(pass.faces_.size(), 0);
    pass.lights_.resize(pass.faces_.size());
    pass.segmenter_ = segmenter ? std::move(segmenter) : std::make_shared<PriorPersonSegmenter>();
    pass.smooth();
    return pass;
}

void FacePass::smooth() {
    const int n = static_cast<int>(faces_.size());
    // Landmarks: a Gaussian over ±4 samples of the same shot with the same number of points.
    std::vector<std::optional<FaceShape>> smoothed(n);
    for (int i = 0; i < n; ++i) {
        if (!faces_[i]) continue;
        const std::vector<Point> own = faces_[i]->points();
        std::vector<Point> sum(own.size());
        double weights = 0;
        for (int j = std::max(0, i - 4); j <= std::min(n - 1, i + 4); ++j) {
            if (!faces_[j] || shots_[j] != shots_[i]) continue;
            const std::vector<Point> pts = faces_[j]->points();
            if (pts.size() != own.size()) continue;
            const double w = std::exp(-double(j - i) * (j - i) / 5.12);
            for (std::size_t k = 0; k < pts.size(); ++k) sum[k] = {sum[k].x + w * pts[k].x, sum[k].y + w * pts[k].y};
            weights += w;
        }
        for (Point& p : sum) p = {p.x / weights, p.y / weights};
        smoothed[i] = faces_[i]->with(sum);
    }
    // Gaps take the nearest shape of their own shot, the earlier on equal distance.
    std::vector<std::optional<FaceShape>> filled = smoothed;
    for (int i = 0; i < n; ++i) {
        if (filled[i]) continue;
        for (int d = 1; i - d >= 0 || i + d < n; ++d) {
            if (i - d >= 0 && shots_[i - d] == shots_[i] && smoothed[i - d]) {
                filled[i] = smoothed[i - d];
                break;
            }
            if (i + d < n && shots_[i + d] == shots_[i] && smoothed[i + d]) {
                filled[i] = smoothed[i + d];
                break;
            }
        }
    }
    std::vector<double> raw(n, 0.0);
    for (int i = 0; i < n; ++i)
        if (faces_[i]) raw[i] = presenceOf(*faces_[i]);
    presence_ = gaussian(raw, 3.5);
    faces_ = std::move(filled);

    if (std::none_of(lights_.begin(), lights_.end(), [](const auto& l) { return l.has_value(); })) return;
    auto series = [&](const std::function<double(const FaceLight&)>& field) {
        std::vector<double> v(n);
        for (int i = 0; i < n; ++i) {
            int best = -1;
            for (int d = 0; best < 0 && (i - d >= 0 || i + d < n); ++d) {
                if (i - d >= 0 && lights_[i - d])
                    best = i - d;
                else if (i + d < n && lights_[i + d])
                    best = i + d;
            }
            v[i] = field(*lights_[best]);
        }
        return gaussian(v, 15);
    };
    const auto level = series([](const FaceLight& l) { return l.level; });
    const auto side = series([](const FaceLight& l) { return l.side; });
    const auto cb = series([](const FaceLight& l) { return l.tone.x; });
    const auto cr = series([](const FaceLight& l) { return l.tone.y; });
    const auto under = series([](const FaceLight& l) { return l.underEyes; });
    const auto room = series([](const FaceLight& l) { return l.room; });
    for (int i = 0; i < n; ++i) lights_[i] = FaceLight{level[i], side[i], {cb[i], cr[i]}, under[i], room[i]};
}

FacePass::Prepared FacePass::prepare(const ImageView& picture, double time) {
    validate(picture, "the face pass");
    Prepared p;
    p.time = time;
    if (faces_.empty()) return p;
    const long k = std::clamp<long>(nearest(time * fps_), 0, static_cast<long>(faces_.size()) - 1);
    p.sample = k;
    // A shot without a face keeps its pictures as they are.
    if (!faces_[k]) return p;
    const Box R = area(picture.width, picture.height);
    if (R.w <= 0 || R.h <= 0) return p;
    const ImageView crop{R.w, R.h, picture.stride, picture.format, picture.row(R.y) + 4 * R.x};

    // The person mask: reused for the next frame of the same shot, blended with the last one
    // when that is at most three frames older.
    const bool reuse = mask_ && mask_->second <= k && k <= mask_->second + 1 && shots_[mask_->second] == shots_[k];
    if (!reuse && R.w >= 16 && R.h >= 16) {
        // The face is known already: the segmenter need not look for it again.
        SegmentationRequest request;
        const FaceShape inCrop = faces_[k]->moved(-R.x, -(picture.height - (R.y + R.h)));
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const Point& q : inCrop.points()) {
            x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
        }
        const double ux0 = std::clamp(x0 / R.w, 0.0, 1.0), ux1 = std::clamp(x1 / R.w, 0.0, 1.0);
        const double uy0 = std::clamp(1 - y1 / R.h, 0.0, 1.0), uy1 = std::clamp(1 - y0 / R.h, 0.0, 1.0);
        if (ux1 > ux0 && uy1 > uy0) request.faces = std::vector<UnitRect>{{ux0, uy0, ux1 - ux0, uy1 - uy0}};
        std::optional<Image> seg;
        try {
            seg = segmenter_->segment(crop, request);
        } catch (const std::exception&) {
            seg.reset();
        }
        if (seg && !seg->empty()) {
            const bool blend =
                mask_ && k >= mask_->second && k - mask_->second <= 3 && shots_[mask_->second] == shots_[k];
            const PersonMask from = blend ? *mask_->first : PersonMask{};
            mask_ = std::make_pair(std::make_shared<const PersonMask>(from.averaged(seg->view(), time)),
                                   static_cast<int>(k));
        }
    }
    p.changes = true;
    if (mask_) p.mask = mask_->first;
    return p;
}

Image FacePass::finished(const ImageView& picture, const Prepared& prepared) const {
    validate(picture, "the face pass");
    if (!prepared.changes) return Image::copyOf(picture);
    const long k = prepared.sample;
    const Box R = area(picture.width, picture.height);
    const ImageView crop{R.w, R.h, picture.stride, picture.format, picture.row(R.y) + 4 * R.x};
    // The crop's half-size lumas serve both the matte's fit and the finish; both kept by the
    // thread from frame to frame so that their buffers are reused.
    thread_local Plane lumas;
    thread_local MatteFit matte;
    halfLumas(crop, lumas);
    if (prepared.mask) {
        const PersonMask& m = *prepared.mask;
        fitPersonMatte(ImageView{int(m.width), int(m.height), m.width, PixelFormat::gray8, m.bytes.data()}, lumas,
                       crop.width, crop.height, matte);
    }
    FinishFrame frame;
    // The face moved from picture coordinates into the crop's (both with a bottom-left origin).
    frame.face = faces_[k]->moved(-R.x, -(picture.height - (R.y + R.h)));
    frame.presence = presence_[k];
    frame.light = lights_[k];
    frame.personFit = prepared.mask ? &matte : nullptr;
    frame.halfLumas = &lumas;
    // The finish writes every pixel of the camera region straight into the output; only the rest
    // of the picture is copied.
    Image out = Image::uninitialised(picture.width, picture.height, picture.format);
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 4;
    for (int y = 0; y < picture.height; ++y) {
        std::uint8_t* dst = out.row(y);
        const std::uint8_t* src = picture.row(y);
        if (y < R.y || y >= R.y + R.h) {
            std::memcpy(dst, src, rowBytes);
        } else {
            std::memcpy(dst, src, static_cast<std::size_t>(R.x) * 4);
            const std::size_t right = static_cast<std::size_t>(R.x + R.w) * 4;
            std::memcpy(dst + right, src + right, rowBytes - right);
        }
    }
    finish_->applyTo(crop, frame, options_.strength, out.row(R.y) + 4 * R.x, out.stride());
    return out;
}

Image FacePass::apply(const ImageView& picture, double time) { return finished(picture, prepare(picture, time)); }

}  // namespace tavo::Promo
