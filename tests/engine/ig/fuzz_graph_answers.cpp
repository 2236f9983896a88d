// Feeds arbitrary bytes to the Graph answer decoder and to every reader of decoded answers. The
// first byte picks the HTTP status; the rest is the body. Every outcome must be an object or an
// IGError: never a crash, a hang or another exception. An audio that reads must survive its own
// JSON coding unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/ig/graph_coding.h"
#include "engine/model/json.h"

namespace {

constexpr int kStatuses[] = {200, 201, 204, 400, 403, 404, 500, 502, 503, 0};

void readAnswer(const tavo::json::Value& answer) {
    try {
        tavo::graph_coding::accountsFrom(answer);
        tavo::graph_coding::permissionsFrom(answer);
        tavo::graph_coding::publishingLimitFrom(answer);
        tavo::IGAccount::fromPage(answer);
        std::vector<const tavo::json::Value*> objects{&answer};
        if (auto it = answer.find("data"); it != answer.end() && it->is_array())
            for (const auto& entry : *it) objects.push_back(&entry);
        for (const auto* object : objects) {
            if (auto id = tavo::graph_coding::string(object)) tavo::graph_coding::graph(*id + "/media", {}, "v26.0");
            auto audio = tavo::IGAudio::fromGraph(*object);
            if (!audio) continue;
            const std::string text = tavo::json::toText(*audio);
            if (!(tavo::json::fromText<tavo::IGAudio>(text) == *audio)) {
                std::fprintf(stderr, "an audio changed in its own coding:\n%s\n", text.c_str());
                std::abort();
            }
        }
    } catch (const tavo::IGError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int status = kStatuses[data[0] % std::size(kStatuses)];
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        readAnswer(tavo::graph_coding::decode(body, status));
    } catch (const tavo::IGError& e) {
        if (e.description().empty()) std::abort();
    }
    // The own coding of an audio reads text written by anyone.
    try {
        tavo::json::fromText<tavo::IGAudio>(body, "fuzz.json");
    } catch (const tavo::DocumentError&) {
    }
    return 0;
}
