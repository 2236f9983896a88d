#include "engine/take/picture_scan.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/take/take_error.h"
#include "platform/media/media.h"
#include "platform/segmentation/segmentation.h"

namespace tavo::TakeAnalyzer::Picture {

namespace {

constexpr double kLongSide = 640;  // of the decoded frames
constexpr float kKeepFace = 0.5f;  // least detector confidence of a face that counts
constexpr double kPresent = 0.02;  // face presence above which a face is there
constexpr int kConfirm = 5;        // samples in a row that confirm a face coming or going

// The moved test.
constexpr float kChangedCell = 6.0f;  // mean luma change of a cell that takes part
constexpr double kChangedShare = 0.05;
constexpr int kMargin = 24;  // the largest shift tried, kept clear of the edges
constexpr int kLeast = 20;   // smallest box side worth testing

struct MoveScratch {
    CellMask near;
    std::vector<int> changed;
};

bool movedWith(MoveScratch& m, const Grid& grid, const float* now, const float* before, const float* change,
               const CellMask& mask) {
    const int cells = grid.cells();
    grid.dilate(mask, m.near);
    m.changed.clear();
    for (int c = 0; c < cells; ++c)
        if (!m.near[static_cast<std::size_t>(c)] && change[c] > kChangedCell) m.changed.push_back(c);
    if (static_cast<double>(m.changed.size()) < kChangedShare * cells) return false;
    const auto box = grid.bounds(m.changed);
    if (!box) return false;
    const int x0 = std::max(box->x0, kMargin), y0 = std::max(box->y0, kMargin);
    const int x1 = std::min(box->x1, grid.width - kMargin), y1 = std::min(box->y1, grid.height - kMargin);
    if (x1 - x0 < kLeast || y1 - y0 < kLeast) return false;

    const auto W = static_cast<std::ptrdiff_t>(grid.width);
    // Every second row of the box, every column: the error against the previous grid shifted.
    auto error = [&](int dx, int dy) {
        float total = 0;
        for (int y = y0; y < y1; y += 2) {
            const float* a = now + y * W;
            const float* b = before + (y + dy) * W + dx;
            float row = 0;
            for (int x = x0; x < x1; ++x) row += std::abs(a[x] - b[x]);
            total += row;
        }
        return total;
    };
    const float base = error(0, 0);
    float best = base;
    for (int d = 2; d <= kMargin; d += 2)
        for (const auto& [dx, dy] : {std::pair{0, d}, std::pair{0, -d}, std::pair{d, 0}, std::pair{-d, 0}})
            best = std::min(best, error(dx, dy));
    return best < 0.5f * base;
}

// Face presence of the samples that were not measured: the plain mean of the nearest measured
// neighbours, or the one that exists, or 0.
std::vector<double> filled(const std::vector<double>& measured, const std::vector<std::uint8_t>& has) {
    const std::size_t n = measured.size();
    std::vector<double> out(n, 0.0);
    std::optional<std::size_t> before;
    for (std::size_t k = 0; k < n; ++k) {
        if (has[k]) {
            out[k] = measured[k];
            before = k;
            continue;
        }
        std::optional<std::size_t> after;
        for (std::size_t j = k + 1; j < n; ++j)
            if (has[j]) {
                after = j;
                break;
            }
        if (before && after)
            out[k] = (measured[*before] + measured[*after]) / 2;
        else if (before)
            out[k] = measured[*before];
        else if (after)
            out[k] = measured[*after];
        // Every later sample up to `after` needs the same pair; fill them in one go.
        const std::size_t stop = after ? *after : n;
        for (std::size_t j = k + 1; j < stop; ++j) out[j] = out[k];
        k = stop - 1;
    }
    return out;
}

// The platform's detector and segmenter. A search of the whole frame for faces as small as the
// scan has to find costs several times the scan's budget per look, so whole-frame sweeps are
// rare; between them the viewer searches around the faces it follows (which finds them again,
// and notices when they leave) and over the parts of the frame that changed since its last look
// (where a new face shows up). A face that appears without changing the picture much is found at
// the next sweep.
class PlatformViewer : public Viewer {
public:
    void look(const ImageView& frame, Sighting& out) override {
        const std::optional<UnitRect> changed = change(frame);
        const bool first = looks_++ == 0;
        ++sinceSweep_;
        // While faces are followed, a new one shows up as a change and is searched for there; the
        // sweeps, the costliest looks by far, then only guard against a face missed at its arrival.
        const bool following = !followed_.empty();
        bool sweep = first || sinceSweep_ >= (following ? kSweepWhileFollowing : kSweepEvery);

        out.faces.clear();
        if (!sweep) {
            // Where to look: around each followed face, and over the changed part unless the change
            // is so large that a sweep is the cheaper answer.
            std::vector<UnitRect> areas;
            double least = kSmallestFace;
            for (const UnitRect& f : followed_) {
                areas.push_back(clip({f.x - kFollowReach * f.w, f.y - kFollowReach * f.h, (1 + 2 * kFollowReach) * f.w,
                                      (1 + 2 * kFollowReach) * f.h}));
                least = std::min(least, side(f, frame));
            }
            // A change over most of the frame (scrolling, a switched window, the camera moving)
            // around a followed face is rarely a new face: the followed ones are searched for as
            // usual, and losing one brings the sweep.
            if (changed) {
                if (changed->area() <= kLargestChange)
                    areas.push_back(*changed);
                else if (!following && sinceSweep_ >= kBigChangeSweep)
                    sweep = true;
            }
            if (!sweep) {
                merge(areas);
                for (const UnitRect& a : areas) {
                    FaceOptions options;
                    options.region = a;
                    options.minFace = std::max(kSmallestFace, kFollowShrink * least);
                    // Near a followed face the smallest face worth finding is a little below its size;
                    // a changed area is searched down to the smallest face of all.
                    for (const UnitRect& f : followed_)
                        if (inside(f, a)) options.minFace = std::max(kSmallestFace, kFollowShrink * side(f, frame));
                    if (changed && overlaps(*changed, a)) options.minFace = kSmallestFace;
                    for (Face& f : detector_.detect(frame, options))
                        if (!duplicate(f, out.faces)) out.faces.push_back(std::move(f));
                }
                // A followed face that is not found again has left or moved far: look everywhere.
                if (out.faces.size() < followed_.size()) sweep = true;
            }
        }
        if (sweep) {
            FaceOptions options;
            options.minFace = kSmallestFace;
            out.faces = detector_.detect(frame, options);
            sinceSweep_ = 0;
        }

        followed_.clear();
        for (const Face& f : out.faces)
            if (static_cast<float>(f.confidence) >= kKeepFace) followed_.push_back(f.box);
        // The segmenter is anchored on faces: without one there is no person to find, and the
        // segmenter (costly to set up) is not even made.
        out.personMask.reset();
        if (followed_.empty()) return;
        if (!segmenter_) segmenter_ = std::make_unique<PriorPersonSegmenter>();
        SegmentationRequest request;
        request.quality = SegmentationQuality::fast;
        request.faces = followed_;
        out.personMask = segmenter_->segment(frame, request);
    }

private:
    // The smallest face found, as a fraction of the frame's short side: a camera picture in a
    // corner of the screen shows a face of about a tenth of the take's width.
    static constexpr double kSmallestFace = 0.1;
    static constexpr int kSweepEvery = 10;           // looks: two seconds at five looks a second
    static constexpr int kSweepWhileFollowing = 25;  // five seconds
    static constexpr double kFollowReach = 0.5;      // a followed face is searched for this far around it
    static constexpr double kFollowShrink = 0.7;
    static constexpr double kLargestChange = 0.5;  // of the frame's area, searched without a sweep
    static constexpr int kBigChangeSweep = 3;      // looks since the last sweep that a larger change waits
    static constexpr int kBlock = 8;               // pixels of the change measure's blocks
    static constexpr int kBlockChange = 8;         // mean absolute change of a block that counts

    // The part of the frame that changed since the last look, widened by the smallest face on
    // every side; absent when nothing changed (and at the first look).
    std::optional<UnitRect> change(const ImageView& frame) {
        const int W = frame.width, H = frame.height;
        const bool comparable = previous_.size() == static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
        int x0 = W, y0 = H, x1 = 0, y1 = 0;
        if (comparable)
            for (int by = 0; by + kBlock <= H; by += kBlock)
                for (int bx = 0; bx + kBlock <= W; bx += kBlock) {
                    int sum = 0;
                    for (int y = by; y < by + kBlock; ++y) {
                        const std::uint8_t* a = frame.row(y) + bx;
                        const std::uint8_t* b = previous_.data() + static_cast<std::size_t>(y) * W + bx;
                        for (int x = 0; x < kBlock; ++x) sum += std::abs(int(a[x]) - int(b[x]));
                    }
                    if (sum < kBlockChange * kBlock * kBlock) continue;
                    x0 = std::min(x0, bx), y0 = std::min(y0, by);
                    x1 = std::max(x1, bx + kBlock), y1 = std::max(y1, by + kBlock);
                }
        previous_.resize(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
        for (int y = 0; y < H; ++y)
            std::copy(frame.row(y), frame.row(y) + W, previous_.data() + static_cast<std::size_t>(y) * W);
        if (!comparable || x1 <= x0) return std::nullopt;
        const double grow = kSmallestFace * std::min(W, H);
        return clip({(x0 - grow) / W, (y0 - grow) / H, (x1 - x0 + 2 * grow) / W, (y1 - y0 + 2 * grow) / H});
    }

    static double side(const UnitRect& f, const ImageView& frame) {
        return std::min(f.w * frame.width, f.h * frame.height) / std::min(frame.width, frame.height);
    }
    static UnitRect clip(const UnitRect& r) {
        const double x0 = std::max(r.x, 0.0), y0 = std::max(r.y, 0.0);
        const double x1 = std::min(r.maxX(), 1.0), y1 = std::min(r.maxY(), 1.0);
        return {x0, y0, std::max(x1 - x0, 0.0), std::max(y1 - y0, 0.0)};
    }
    static bool overlaps(const UnitRect& a, const UnitRect& b) {
        return a.x < b.maxX() && b.x < a.maxX() && a.y < b.maxY() && b.y < a.maxY();
    }
    static bool inside(const UnitRect& a, const UnitRect& b) {
        return a.x >= b.x && a.y >= b.y && a.maxX() <= b.maxX() && a.maxY() <= b.maxY();
    }
    // Overlapping areas become their common bounding box, so no part is searched twice.
    static void merge(std::vector<UnitRect>& areas) {
        for (bool again = true; again;) {
            again = false;
            for (std::size_t i = 0; i < areas.size() && !again; ++i)
                for (std::size_t j = i + 1; j < areas.size() && !again; ++j)
                    if (overlaps(areas[i], areas[j])) {
                        const double x0 = std::min(areas[i].x, areas[j].x), y0 = std::min(areas[i].y, areas[j].y);
                        const double x1 = std::max(areas[i].maxX(), areas[j].maxX());
                        const double y1 = std::max(areas[i].maxY(), areas[j].maxY());
                        areas[i] = {x0, y0, x1 - x0, y1 - y0};
                        areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(j));
                        again = true;
                    }
        }
    }
    static bool duplicate(const Face& f, const std::vector<Face>& found) {
        for (const Face& g : found) {
            const double w = std::min(f.box.maxX(), g.box.maxX()) - std::max(f.box.x, g.box.x);
            const double h = std::min(f.box.maxY(), g.box.maxY()) - std::max(f.box.y, g.box.y);
            if (w > 0 && h > 0 && w * h > 0.5 * std::min(f.box.area(), g.box.area())) return true;
        }
        return false;
    }

    FaceDetector detector_;
    std::unique_ptr<PriorPersonSegmenter> segmenter_;
    std::vector<UnitRect> followed_;
    std::vector<std::uint8_t> previous_;  // the frame of the last look
    std::int64_t looks_ = 0;
    int sinceSweep_ = 0;
};

}  // namespace

std::unique_ptr<Viewer> platformViewer() { return std::make_unique<PlatformViewer>(); }

Geometry geometry(double width, double height) {
    const auto refuse = [&] {
        return TakeError("picture of " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels is too small or malformed to scan");
    };
    if (!(std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0)) throw refuse();
    const double s = kLongSide / std::max(width, height);
    const double q = std::trunc(width * s * 0.25), r = std::trunc(height * s * 0.25);
    if (q < 1 || r < 1) throw refuse();
    Geometry g;
    g.frameWidth = 4 * static_cast<int>(q);
    g.frameHeight = 4 * static_cast<int>(r);
    g.grid = Grid{2 * static_cast<int>(q), 2 * static_cast<int>(r), 10};
    return g;
}

bool moved(const Grid& grid, const float* now, const float* before, const float* change, const CellMask& mask) {
    MoveScratch scratch;
    return movedWith(scratch, grid, now, before, change, mask);
}

Scan scan(const std::string& path, const media::VideoTrack& track, double fps, std::int64_t count,
          std::stop_token stop) {
    const auto viewer = platformViewer();
    return scanWith(path, track, fps, count, *viewer, stop);
}

Scan scanWith(const std::string& path, const media::VideoTrack& track, double fps, std::int64_t count, Viewer& viewer,
              std::stop_token stop) {
    if (count < 0) throw TakeError("picture scan of " + path + ": negative number of samples");
    const media::MovieInfo info = media::probe(path);
    int index = -1;
    for (std::size_t i = 0; i < info.video.size(); ++i)
        if (info.video[i].stream == track.stream) index = static_cast<int>(i);
    if (index < 0) throw TakeError(path + ": no video track");
    // The displayed picture: a take stored sideways is analysed upright, so that the faces are
    // found and the rectangles match the size the take map reports.
    const media::VideoTrack& stored = info.video[static_cast<std::size_t>(index)];
    const Geometry geo = geometry(stored.displayWidth, stored.displayHeight);
    const Grid& grid = geo.grid;
    const int cells = grid.cells();

    media::ReadOptions options;
    options.width = geo.frameWidth;
    options.height = geo.frameHeight;
    options.format = media::PixelFormat::Gray;
    options.upright = true;
    options.track = index;
    // The scan works on a picture a third of the take's size, where the deblocking filter's
    // smoothing of block edges is lost in the scaling anyway.
    options.exact = false;
    media::VideoReader reader(path, options);

    // A frame may come this much before the time of the sample it serves.
    const double tol = std::isfinite(fps) && fps > 1 ? 0.5 / fps : 0.5;

    CellSeries<float> change(count, cells);
    CellSeries<std::uint8_t> person(count, cells);
    std::vector<double> measured(static_cast<std::size_t>(count), 0.0);
    std::vector<std::uint8_t> hasFace(static_cast<std::size_t>(count), 0);
    std::vector<std::uint8_t> slid(static_cast<std::size_t>(count), 0);

    media::Frame frame;
    std::vector<float> luma, previous;
    bool hasPrevious = false;
    CellMask mask(static_cast<std::size_t>(cells), 0);  // the last person mask
    Sighting sighting;
    MoveScratch scratch;
    std::int64_t k = 0;
    // Frames too early for the next sample are passed over by the reader unconverted.
    while (count > 0 && reader.next(frame, static_cast<double>(k) / hz - tol)) {
        if (stop.stop_requested()) throw TakeError("picture scan of " + path + " stopped");
        const double t = frame.time;
        if (static_cast<double>(k) / hz > t + tol) continue;  // too early for sample k
        const ImageView view{frame.width, frame.height, frame.stride, PixelFormat::gray8, frame.pixels.data()};
        grid.luma(view, luma);

        if (k % 2 == 0) {
            viewer.look(view, sighting);
            double largest = 0;
            if (sighting.personMask) {
                mask = grid.covered(sighting.personMask->view());
            } else {
                std::fill(mask.begin(), mask.end(), 0);
            }
            for (const Face& f : sighting.faces) {
                if (static_cast<float>(f.confidence) < kKeepFace) continue;
                largest = std::max(largest, f.box.w * f.box.h);
                grid.head(Rect{f.box.x, f.box.y, f.box.w, f.box.h}, mask);
            }
            measured[static_cast<std::size_t>(k)] = std::min(1.0, 2 * std::sqrt(largest));
            hasFace[static_cast<std::size_t>(k)] = 1;
            std::copy(mask.begin(), mask.end(), person.set(k));
        }

        if (hasPrevious) {
            float* diff = change.set(k);
            grid.difference(luma.data(), previous.data(), diff);
            slid[static_cast<std::size_t>(k)] = movedWith(scratch, grid, luma.data(), previous.data(), diff, mask);
        }
        std::swap(previous, luma);
        hasPrevious = true;

        std::int64_t j = k + 1;
        while (j < count && static_cast<double>(j) / hz <= t + tol) ++j;
        if (j >= count) break;
        k = j;
    }

    Scan out;
    Grid::Activity activity = grid.screen(change, person);
    out.screen = std::move(activity.screen);
    out.focus = std::move(activity.focus);
    out.face = filled(measured, hasFace);
    out.events = screenEvents(out.screen, out.focus, slid);
    for (TakeEvent& e : faceEvents(out.face)) out.events.push_back(e);
    return out;
}

std::vector<TakeEvent> faceEvents(const std::vector<double>& face) {
    std::vector<TakeEvent> out;
    if (face.empty()) return out;
    const auto present = [&](std::size_t t) { return face[t] > kPresent; };
    bool state = present(0);
    int differing = 0;
    for (std::size_t t = 1; t < face.size(); ++t) {
        if (present(t) == state) {
            differing = 0;
            continue;
        }
        if (differing < kConfirm - 1) {
            ++differing;
            continue;
        }
        const std::size_t first = t - (kConfirm - 1);
        TakeEvent e;
        e.time = static_cast<double>(first) / hz;
        if (state) {
            e.kind = TakeEvent::Kind::faceOut;
            e.strength = face[first > 0 ? first - 1 : 0];
        } else {
            e.kind = TakeEvent::Kind::faceIn;
            e.strength = *std::max_element(face.begin() + static_cast<std::ptrdiff_t>(first),
                                           face.begin() + static_cast<std::ptrdiff_t>(t) + 1);
        }
        out.push_back(e);
        state = !state;
        differing = 0;
    }
    return out;
}

}  // namespace tavo::TakeAnalyzer::Picture
