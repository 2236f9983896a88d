#pragma once

#include <regex>
#include <string>

namespace tavo::test {

// The log says how long each model call took; with a stand-in model that is a few
// milliseconds, which a loaded machine can round up to a tenth. Tests judge the rest of the
// line, so every "in N.N s" reads "in 0.0 s".
inline std::string withTimesZeroed(const std::string& log) {
    static const std::regex seconds(R"(\bin \d+\.\d s\b)");
    return std::regex_replace(log, seconds, "in 0.0 s");
}

}  // namespace tavo::test
