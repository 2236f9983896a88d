// Feeds arbitrary bytes to the edit reader and every edit it accepts to the renderer's plan of the
// reel (the timeline against takes of a few lengths and frame rates) and to the sync card, after
// the checks a render makes before it starts. The checks must answer every edit with a sentence or
// nothing, and the plan must stay finite and inside the take whatever the edit says: never a
// crash, a hang or an exception other than the reader's refusal.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/model/edit.h"
#include "engine/model/json.h"
#include "engine/render/edit_check.h"
#include "engine/render/sync_card.h"
#include "engine/render/timeline.h"

namespace {

[[noreturn]] void fail(const char* what, double take, double frame) {
    std::fprintf(stderr, "%s (take of %g s, frames of %g s)\n", what, take, frame);
    std::abort();
}

void plan(const tavo::Edit& edit, double take, double frame) {
    const tavo::Renderer::Timeline timeline(edit, take, frame);
    if (!std::isfinite(timeline.duration) || timeline.duration < 0) fail("a reel length out of range", take, frame);
    for (const auto& shot : timeline.shots) {
        if (!std::isfinite(shot.reel.start) || !std::isfinite(shot.reel.end) || shot.reel.start > shot.reel.end)
            fail("a shot's reel span out of range", take, frame);
        if (!std::isfinite(shot.src.start) || !std::isfinite(shot.src.end) || shot.src.start > shot.src.end)
            fail("a shot's take span out of range", take, frame);
    }
    const std::int64_t frames = timeline.frames();
    if (frames < 0) fail("a negative frame count", take, frame);
    for (const std::int64_t index : {std::int64_t{-1}, std::int64_t{0}, frames / 2, frames - 1, frames}) {
        (void)timeline.frameTime(index);
        if (const auto picture = timeline.picture(index)) {
            if (picture->shot >= timeline.shots.size()) fail("a picture of no shot", take, frame);
            if (!std::isfinite(picture->source)) fail("a picture at no take time", take, frame);
        }
    }
    (void)timeline.shot(timeline.duration / 2);
    (void)tavo::Renderer::SyncCard::text(edit, timeline.duration, std::filesystem::path("song.m4a"), std::nullopt, 0.3f,
                                         -14.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tavo::Edit edit;
    try {
        edit = tavo::json::fromText<tavo::Edit>(text, "fuzz.json");
    } catch (const tavo::DocumentError&) {
        return 0;  // refused with a message: fine
    }
    for (const double take : {0.0, 0.01, 12.5, 600.0}) {
        if (const auto problem = tavo::Renderer::editProblem(edit, take, std::uint64_t{16} << 30);
            problem && problem->empty())
            fail("a refusal that says nothing", take, 0);
        for (const double frame : {1.0 / 30, 1.0 / 60, 0.0}) plan(edit, take, frame);
    }
    return 0;
}
