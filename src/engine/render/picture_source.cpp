#include "engine/render/picture_source.h"

#include <filesystem>
#include <optional>
#include <utility>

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
    // The frame on screen at the last asked time. The reader is always just past it: the time of
    // the frame after it is known without converting that frame, which a jump or a freeze frame
    // may never show.
    media::Frame current;
    bool hasCurrent = false;
    bool currentFirst = false;  // no frame comes before `current` (asked times before it get it)
    Stats stats;

    void pull() {
        if (!reader.next(current)) throw Failure("no pictures in " + std::filesystem::path(path).filename().string());
        ++stats.converted;
        hasCurrent = true;
    }

    // Reads so that `current` becomes the frame on screen at `t`, starting after a seek.
    void restart(double t) {
        reader.seek(t);
        ++stats.seeks;
        pull();
        currentFirst = current.time > t + kEpsilon;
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
        } else if (t < current.time - kEpsilon && !currentFirst) {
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
        return current;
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

PictureSource::Stats PictureSource::stats() const {
    Stats s = impl_->stats;
    s.decoded = impl_->reader.decoded();
    return s;
}

}  // namespace tavo::Renderer
