// Feeds arbitrary bytes to the app's reader of the engine's event lines (`promo --jsonl`), once
// whole and once cut into chunks of sizes the input picks: both must give the same events, each
// a JSON object, in the order of their lines. Never a crash, a hang or an exception.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/reel/line_reader.h"

namespace {

std::vector<nlohmann::json> read(std::string_view stream, std::size_t seed) {
    std::vector<nlohmann::json> events;
    tavo::app::LineReader reader([&](nlohmann::json event) {
        if (!event.is_object()) {
            std::fprintf(stderr, "an event that is not an object: %s\n", event.dump().c_str());
            std::abort();
        }
        events.push_back(std::move(event));
    });
    if (seed == 0) {
        reader.feed(stream);
        return events;
    }
    // Chunk sizes from 0 to 16 bytes, as a pipe hands them over.
    std::size_t state = seed;
    while (!stream.empty()) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const std::size_t size = std::min<std::size_t>((state >> 33) % 17, stream.size());
        reader.feed(stream.substr(0, size));
        stream.remove_prefix(size);
    }
    return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::vector<nlohmann::json> whole = read(stream, 0);
    const std::vector<nlohmann::json> chunked = read(stream, std::size_t{data[0]} + 1);
    if (whole != chunked) {
        std::fprintf(stderr, "the events depend on how the output was cut: %zu whole, %zu in chunks\n", whole.size(),
                     chunked.size());
        std::abort();
    }
    return 0;
}
