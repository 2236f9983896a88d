// Feeds arbitrary bytes to the reading of the app's preferences file as its store parses it: the
// file's text as JSON, the "prefs" object decoded field by field. Whatever reads must come out in
// range, and what is stored from it must read back to the same preferences with no bad key.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/model/prefs.h"

namespace {

void fail(const char* what, const nlohmann::json& stored) {
    std::fprintf(stderr, "%s: %s\n", what,
                 stored.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    std::abort();
}

void check(const nlohmann::json& stored) {
    const tavo::app::PrefsDecoding decoded = tavo::app::decodePrefs(stored);
    const tavo::app::Prefs& prefs = decoded.prefs;
    if (!(prefs.sanitized() == prefs)) fail("decoded preferences that are not in range", stored);
    const auto encoded = tavo::app::encodePrefs(prefs);
    if (!encoded) fail("decoded preferences that cannot be stored", stored);
    // Through the file's text, as the next launch reads it.
    const nlohmann::json again = nlohmann::json::parse(encoded->dump(), nullptr, false);
    const tavo::app::PrefsDecoding back = tavo::app::decodePrefs(again);
    if (!back.badKeys.empty() || !(back.prefs == prefs)) fail("stored preferences that do not read back", stored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const nlohmann::json file = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (file.is_discarded()) return 0;
    check(file);
    if (file.is_object())
        if (auto it = file.find("prefs"); it != file.end()) check(*it);
    return 0;
}
