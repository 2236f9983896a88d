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
    media::Frame current;  // the frame on screen at the last asked time
    media::Frame ahead;    // the frame after `current`, when `hasAhead`
    bool hasCurrent = false;
    bool hasAhead = false;
    bool currentFirst = false;  // no frame comes before `current` (asked times before it get it)
    Stats stats;

    bool pull(media::Frame& into) {
        if (!reader.next(into)) return false;
        ++stats.decoded;
        return true;
    }

    // Reads so that `current` becomes the frame on screen at `t`, starting after a seek.
    void restart(double t) {
        reader.seek(t);
        ++stats.seeks;
        hasAhead = false;
        hasCurrent = pull(current);
        if (!hasCurrent) throw Failure("no pictures in " + std::filesystem::path(path).filename().string());
        currentFirst = current.time > t + kEpsilon;
        hasAhead = pull(ahead);
    }

    const media::Frame& at(double t) {
        if (!hasCurrent) {
            // The reader starts at the take's first frame: decode forward unless the time is far.
            if (t > kDecodeAhead) {
                restart(t);
            } else {
                hasCurrent = pull(current);
                if (!hasCurrent) throw Failure("no pictures in " + std::filesystem::path(path).filename().string());
                currentFirst = true;
                hasAhead = pull(ahead);
            }
        } else if (t < current.time - kEpsilon && !currentFirst) {
            restart(t);
        } else if (hasAhead && t > ahead.time + kDecodeAhead) {
            restart(t);
        }
        while (hasAhead && ahead.time <= t + kEpsilon) {
            std::swap(current, ahead);
            currentFirst = false;
            hasAhead = pull(ahead);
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

PictureSource::Stats PictureSource::stats() const { return impl_->stats; }

}  // namespace tavo::Renderer
