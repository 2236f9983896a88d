// The take's pictures in reel order: for each reel frame, the decoded take frame its shot shows.
// The take is decoded forward; it seeks only when a shot jumps back or far ahead, and a freeze
// frame is decoded once however long it is held.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/render/timeline.h"
#include "platform/media/media.h"

namespace tavo::Renderer {

class PictureSource {
public:
    // `options` chooses the delivered size and format of the take's frames (BGRA by default; the
    // pictures are opaque, so their colours count as premultiplied). Throws media::MediaError when
    // the take cannot be opened.
    PictureSource(const std::string& take, const Timeline& timeline, const media::ReadOptions& options = {});
    ~PictureSource();
    PictureSource(PictureSource&&) noexcept;
    PictureSource& operator=(PictureSource&&) noexcept;

    // Number of reel frames (the timeline's).
    std::int64_t frames() const;

    // The take frame that reel frame `index` shows, or nullptr where no shot covers it. The frame
    // stays valid until the next call. Asking frames in increasing order is cheapest; any order
    // works. Calls must come from one thread at a time. Throws media::MediaError when the take
    // cannot be read.
    const media::Frame* frame(std::int64_t index);
    // The same frame, held for as long as the caller keeps it: a later call never changes it, and
    // its pictures are reused once every holder has let go (those let go on other threads too).
    std::shared_ptr<const media::Frame> share(std::int64_t index);

    // Counts of work done so far, for checking that reading stays forward and that frames no
    // reel frame shows are not converted.
    struct Stats {
        std::int64_t decoded = 0;    // pictures the decoder made
        std::int64_t converted = 0;  // frames taken out of the reader, scaled and converted
        std::int64_t seeks = 0;
    };
    Stats stats() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavo::Renderer
