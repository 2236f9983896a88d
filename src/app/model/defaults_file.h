// The text of the user defaults file and back, apart from the store that paces its writes, so
// the preferences fuzzer runs the same reading and writing the app does. Only the keys the app
// stores are kept, each with the kind of value it holds: anything else in the file is never
// built in memory, so it can neither cost memory nor be written back larger than it came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavo::app::defaults_file {

// The keys of the user defaults.
inline constexpr const char* prefsKey = "prefs";                      // an object (see prefs.h)
inline constexpr const char* learnedFrameKey = "learnedFrame";        // true or false
inline constexpr const char* welcomedKey = "welcomed";                // true or false
inline constexpr const char* lastUpdateCheckKey = "lastUpdateCheck";  // seconds since 1970

// Settings take a few kilobytes; anything near this is not a settings file.
inline constexpr std::uintmax_t maxBytes = 1 << 20;
// Every value of ours is at most three levels deep (prefs → home → a number).
inline constexpr std::size_t maxDepth = 8;

struct Reading {
    nlohmann::json values = nlohmann::json::object();
    // Why part of the file could not be used (not JSON, too deep, not an object, a known key
    // holding the wrong kind of value); empty when all of it that is ours was read.
    std::string damage;
};

// The values of the known keys in the file's text. A key the app does not store is skipped
// without being read into memory; a known key holding another kind of value is dropped and
// named in `damage`.
Reading read(std::string_view text);

// The file's text for the values: pretty-printed, two spaces, one member per line; bytes that
// are not UTF-8 are written as U+FFFD.
std::string text(const nlohmann::json& values);

}  // namespace tavo::app::defaults_file
