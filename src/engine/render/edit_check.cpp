#include "engine/render/edit_check.h"

#include <algorithm>
#include <cmath>

#include "engine/render/render_failure.h"
#include "engine/render/timeline.h"
#include "platform/memory/memory.h"
#include "platform/text/format.h"

namespace tavo::Renderer {

namespace {

constexpr double kSoundRate = 48000;
// Bytes of sound per 48 kHz frame of the reel at the peak: the mono voice (4), the mastered
// stereo (8), the preview's mix, the song read for it and the copy under the picture (8 each),
// with room for the decoders' own buffers.
constexpr double kSoundBytes = 56;
constexpr std::uint64_t kCaptionBytes = std::uint64_t{1} << 20;  // one typeset caption picture
constexpr std::uint64_t kCutoutBytes = 1080 * 1920;              // one person mask on the canvas
// Decoders, encoder, look and face models: a 6 s reel peaks at 1.4 GB, a 26 s one at 1.7 GB;
// the check is for reels far out of range, so it counts a little less.
constexpr std::uint64_t kWorkingSet = std::uint64_t{1} << 30;

std::string bytesText(double bytes) {
    if (bytes >= 1e12) return text::format("%.1f TB", bytes / 1e12);
    if (bytes >= 1e9) return text::format("%.1f GB", bytes / 1e9);
    return text::format("%.0f MB", std::ceil(bytes / 1e6));
}

std::string seconds(double v) { return text::format("%.10g s", v); }

std::optional<std::string> clipProblem(const char* kind, std::size_t index, const Clip& clip) {
    const std::string who = text::format("%s clip %zu", kind, index + 1);
    if (!std::isfinite(clip.at) || !std::isfinite(clip.src.start) || !std::isfinite(clip.src.end) ||
        !std::isfinite(clip.speed))
        return who + " holds a value that is not a finite number";
    return std::nullopt;
}

}  // namespace

namespace {

// The parts of a render's memory that grow with the edit.
struct MemoryParts {
    double sound = 0, captions = 0, stills = 0;
    std::size_t stillCount = 0;
};

MemoryParts memoryParts(const Edit& edit, double reelSeconds) {
    MemoryParts parts;
    for (const Move& m : edit.moves)
        if (m.kind == Move::Kind::hold) ++parts.stillCount;
    for (const Clip& c : edit.picture)
        if (!(c.src.end > c.src.start)) ++parts.stillCount;
    parts.sound = std::max(reelSeconds, 0.0) * kSoundRate * kSoundBytes;
    parts.captions = double(edit.captions.size()) * double(kCaptionBytes);
    parts.stills = double(parts.stillCount) * double(kCutoutBytes);
    return parts;
}

}  // namespace

std::uint64_t memoryNeeded(const Edit& edit, double reelSeconds) {
    const MemoryParts parts = memoryParts(edit, reelSeconds);
    const double total = parts.sound + parts.captions + parts.stills;
    // Far past what any machine holds: the sum would no longer be a count of bytes.
    if (!(total < 1e18)) return std::uint64_t{1} << 60;
    return kWorkingSet + static_cast<std::uint64_t>(parts.sound) + static_cast<std::uint64_t>(parts.captions) +
           static_cast<std::uint64_t>(parts.stills);
}

std::optional<std::string> editProblem(const Edit& edit, double take, std::optional<std::uint64_t> freeMemory) {
    if (!std::isfinite(edit.duration) || edit.duration < 0)
        return "the edit's duration " + seconds(edit.duration) + " is out of range";
    if (!std::isfinite(edit.fps) || edit.fps > kMostFps)
        return text::format("the edit's fps %.10g is out of range (at most %g)", edit.fps, kMostFps);
    if (!std::isfinite(edit.songStart)) return "the edit's songStart is not a finite number";
    // Without the song its length is unknown, but no song lasts a day: the sync card tells the
    // time as minutes and seconds.
    if (std::abs(edit.songStart) > kLongestSong)
        return "the edit's songStart " + seconds(edit.songStart) + " is out of range (no song lasts " +
               seconds(kLongestSong) + ")";
    for (std::size_t i = 0; i < edit.picture.size(); ++i)
        if (auto p = clipProblem("picture", i, edit.picture[i])) return p;
    for (std::size_t i = 0; i < edit.voice.size(); ++i)
        if (auto p = clipProblem("voice", i, edit.voice[i])) return p;
    for (std::size_t i = 0; i < edit.moves.size(); ++i) {
        const Move& m = edit.moves[i];
        if (!std::isfinite(m.start) || !std::isfinite(m.end) || !std::isfinite(m.from) || !std::isfinite(m.to))
            return text::format("move %zu holds a value that is not a finite number", i + 1);
    }
    for (std::size_t i = 0; i < edit.captions.size(); ++i)
        if (!std::isfinite(edit.captions[i].start) || !std::isfinite(edit.captions[i].end))
            return text::format("caption %zu has a time that is not a finite number", i + 1);

    // What the renderer would make of it: no frame, or no shot, is a reel without pictures.
    const Timeline timeline(edit, take, 0);
    if (timeline.frames() <= 0) return "the edit is empty: its duration " + seconds(edit.duration) + " holds no frame";
    if (timeline.shots.empty()) return "the edit is empty: no picture clip shows any of the take";
    // Clips past the take's end hold its last frame (a reel may end on one); an edit with no
    // clip inside the take was cut from another one.
    if (std::none_of(edit.picture.begin(), edit.picture.end(), [&](const Clip& c) { return c.src.start < take; }))
        return text::format("the edit's picture clips all start past the take's end at %.2f s", take);

    if (freeMemory) {
        const std::uint64_t needed = memoryNeeded(edit, timeline.duration);
        if (needed > *freeMemory) {
            // Named by what makes it too big: the reel's length (its sound), its captions or
            // its held pictures.
            const MemoryParts parts = memoryParts(edit, timeline.duration);
            std::string what = "the edit's duration " + seconds(edit.duration) + " is out of range";
            if (parts.captions >= parts.sound && parts.captions >= parts.stills)
                what = text::format("the edit's %zu captions are too many", edit.captions.size());
            else if (parts.stills >= parts.sound)
                what = text::format("the edit's %zu held pictures are too many", parts.stillCount);
            return what + ": its render needs about " + bytesText(double(needed)) + " of memory and " +
                   bytesText(double(*freeMemory)) + " is free";
        }
    }
    return std::nullopt;
}

void checkEdit(const Edit& edit, double takeSeconds) {
    if (auto problem = editProblem(edit, takeSeconds, memory::available())) throw Failure(*problem);
}

}  // namespace tavo::Renderer
