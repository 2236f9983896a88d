#include "engine/render/picture_source.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/render/render_failure.h"

namespace tavo::Renderer {

namespace {

constexpr double kEpsilon = 1e-6;     // seconds; frame times and take times that differ by less are equal
constexpr double kDecodeAhead = 1.0;  // seconds of take worth decoding forward rather than seeking

}  // namespace

struct PictureSource::Impl {
    Impl(const std::string& take, const Timeline& t, const media::ReadOptions& options)
        : path(take), timeline(t), reader(take, options) {}

    std::string path;
    Timeline timeline;
    media::VideoReader reader;
    // Every frame made so far; callers may hold some of them (share()). frames[shown] is the frame
    // on screen at the last asked time. The reader is always just past it: the time of the frame
    // after it is known without converting that frame, which a jump or a freeze frame may never
    // show.
    std::vector<std::shared_ptr<media::Frame>> frames;
    std::size_t shown = 0;
    bool hasCurrent = false;
    bool currentFirst = false;  // no frame comes before `current` (asked times before it get it)
    Stats stats;

    const media::Frame& current() const { return *frames[shown]; }

    void pull() {
        // The next picture goes into a frame no caller holds, the one it replaces when that is
        // free: as many frames are made as are held at once, and none is copied.
        auto unheld = [&](std::size_t k) { return frames[k].use_count() == 1; };
        std::size_t k = shown;
        if (k >= frames.size() || !unheld(k)) {
            for (k = 0; k < frames.size() && !unheld(k); ++k) {
            }
            if (k == frames.size()) frames.push_back(std::make_shared<media::Frame>());
        }
        // A holder on another thread let go of the frame with a release: this orders its last
        // reads of the pictures before they are overwritten.
        std::atomic_thread_fence(std::memory_order_acquire);
        shown = k;
        if (!reader.next(*frames[k]))
            throw Failure("no pictures in " + std::filesystem::path(path).filename().string());
        ++stats.converted;
        hasCurrent = true;
    }

    // Reads so that `current` becomes the frame on screen at `t`, starting after a seek.
    void restart(double t) {
        reader.seek(t);
        ++stats.seeks;
        pull();
        currentFirst = current().time > t + kEpsilon;
    }

    const media::Frame& at(double t) {
        if (!hasCurrent) {
            // The reader starts at the take's first frame: decode forward unless the time is far.
            if (t > kDecodeAhead) {
                restart(t);
            } else {
                currentFirst = reader.passTo(t) == 0;
                pull();
            }
        } else if (t < current().time - kEpsilon && !currentFirst) {
            restart(t);
        }
        const std::optional<double> next = reader.nextTime();
        if (next && *next <= t + kEpsilon) {
            if (t > *next + kDecodeAhead) {
                restart(t);
            } else {
                // The frames between are decoded only: a forward jump or a faster shot never
                // shows them.
                reader.passTo(t);
                pull();
                currentFirst = false;
            }
        }
        return *frames[shown];
    }
};

PictureSource::PictureSource(const std::string& take, const Timeline& timeline, const media::ReadOptions& options)
    : impl_(std::make_unique<Impl>(take, timeline, options)) {}
PictureSource::~PictureSource() = default;
PictureSource::PictureSource(PictureSource&&) noexcept = default;
PictureSource& PictureSource::operator=(PictureSource&&) noexcept = default;

std::int64_t PictureSource::frames() const { return impl_->timeline.frames(); }

const media::Frame* PictureSource::frame(std::int64_t index) {
    std::optional<Timeline::Picture> p = impl_->timeline.picture(index);
    if (!p) return nullptr;
    return &impl_->at(p->source);
}

std::shared_ptr<const media::Frame> PictureSource::share(std::int64_t index) {
    std::optional<Timeline::Picture> p = impl_->timeline.picture(index);
    if (!p) return nullptr;
    impl_->at(p->source);
    return impl_->frames[impl_->shown];
}

PictureSource::Stats PictureSource::stats() const {
    Stats s = impl_->stats;
    s.decoded = impl_->reader.decoded();
    return s;
}

}  // namespace tavo::Renderer
