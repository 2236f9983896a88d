// Feeds arbitrary bytes to the document reader as every kind of document. A document that reads
// must write, and what it writes must read back to the same text: the reader and the writer agree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/model/brand.h"
#include "engine/model/edit.h"
#include "engine/model/json.h"
#include "engine/model/plan.h"
#include "engine/model/promo_copy.h"
#include "engine/model/song_map.h"
#include "engine/model/story.h"
#include "engine/model/take_map.h"

namespace {

template <class T>
void check(std::string_view text) {
    T value;
    try {
        value = tavo::json::fromText<T>(text, "fuzz.json");
    } catch (const tavo::DocumentError&) {
        return;  // refused with a message: fine
    }
    std::string first;
    std::string second;
    try {
        first = tavo::json::toText(value, "fuzz.json");
        second = tavo::json::toText(tavo::json::fromText<T>(first, "fuzz.json"), "fuzz.json");
    } catch (const tavo::DocumentError& e) {
        std::fprintf(stderr, "a document that read did not round-trip: %s\n", e.what());
        std::abort();
    }
    if (first != second) {
        std::fprintf(stderr, "round trip changed the document:\n%s\n---\n%s\n", first.c_str(), second.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check<tavo::TakeMap>(text);
    check<tavo::SongMap>(text);
    check<tavo::Plan>(text);
    check<tavo::Edit>(text);
    check<tavo::Story>(text);
    check<tavo::PromoCopy>(text);
    check<tavo::Brand>(text);
    // Brand.words runs over texts from users and transcripts.
    (void)tavo::Brand::hits(text.substr(0, 64), tavo::Brand::words(text));
    return 0;
}
