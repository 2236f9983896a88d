// Feeds arbitrary bytes to the movie box layout reader, both as a whole file and as the body of
// a movie box. Every outcome must be a layout: never a crash, a read outside the bytes, a hang or
// an exception. The layout must stay within what the bytes can hold.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "engine/ig/movie_layout.h"

namespace {

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

void checkTracks(const std::vector<tavo::IGFileLayout::Track>& tracks, std::size_t size) {
    // A track needs at least its 8-byte header.
    require(tracks.size() <= size / 8, "more tracks than the bytes can hold");
    for (const auto& track : tracks) {
        require(track.edits >= 0 && track.edits <= 0xFFFFFFFFll, "edit count outside 32 bits");
        require(std::isfinite(track.leadIn) && track.leadIn >= 0, "lead-in not a finite non-negative time");
        require(std::isfinite(track.mediaStart), "media start not finite");
        require(!track.handler.empty(), "empty handler");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        const auto layout = tavo::IGFileLayout::fromBytes(bytes);
        require(layout.boxes.size() <= size / 8, "more boxes than the bytes can hold");
        checkTracks(layout.tracks, size);
        checkTracks(tavo::IGFileLayout::tracksOf(bytes), size);
        for (const auto& child : tavo::IGFileLayout::children(bytes, 0, size)) {
            require(child.begin <= child.end && child.end <= size, "child outside its range");
            tavo::IGFileLayout::timescale(bytes, child.begin, child.end);
        }
    } catch (...) {
        require(false, "an exception");
    }
    return 0;
}
