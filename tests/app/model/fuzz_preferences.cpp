// Feeds arbitrary bytes to the app's settings file as a launch meets it, and runs the write that
// follows: the text read as the store reads it (its own keys only, within bounds), the "prefs"
// object decoded and stored back as the studio does, and the store's text for the result. What
// reads must come out in range; the text written must read back to the same values with nothing
// damaged, and may not grow beyond what the canonical preferences add: a file that came back
// larger each launch would end up moved aside with every setting in it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/model/defaults_file.h"
#include "app/model/prefs.h"

namespace {

using Json = nlohmann::json;
namespace file = tavo::app::defaults_file;

// The most the written text may exceed the read one by: the preferences' defaults for fields the
// file left out, numbers in their shortest exact form and the indentation of a few dozen lines.
constexpr std::size_t kGrowth = 1536;

void fail(const char* what, const Json& stored) {
    std::fprintf(stderr, "%s: %s\n", what, stored.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
    std::abort();
}

// Decodes a stored preferences object; returns what the studio stores back for it.
Json checkPrefs(const Json& stored) {
    const tavo::app::PrefsDecoding decoded = tavo::app::decodePrefs(stored);
    const tavo::app::Prefs& prefs = decoded.prefs;
    if (!(prefs.sanitized() == prefs)) fail("decoded preferences that are not in range", stored);
    const auto encoded = tavo::app::encodePrefs(prefs);
    if (!encoded) fail("decoded preferences that cannot be stored", stored);
    // Through the file's text, as the next launch reads it.
    const Json again = Json::parse(encoded->dump(), nullptr, false);
    const tavo::app::PrefsDecoding back = tavo::app::decodePrefs(again);
    if (!back.badKeys.empty() || !(back.prefs == prefs)) fail("stored preferences that do not read back", stored);
    return *encoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    file::Reading reading = file::read(text);
    if (!reading.values.is_object()) fail("a reading that is not an object", reading.values);
    if (auto it = reading.values.find(file::prefsKey); it != reading.values.end()) *it = checkPrefs(*it);

    const std::string written = file::text(reading.values);
    if (written.size() > text.size() + kGrowth) fail("settings written back larger than they came", reading.values);
    const file::Reading next = file::read(written);
    if (!next.damage.empty()) fail(("written settings read as damaged: " + next.damage).c_str(), reading.values);
    if (next.values != reading.values) fail("written settings that read back otherwise", reading.values);
    if (file::text(next.values) != written) fail("settings whose text changes at each launch", reading.values);

    // The decoding alone, of any JSON at all.
    const Json any = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!any.is_discarded()) checkPrefs(any);
    return 0;
}
