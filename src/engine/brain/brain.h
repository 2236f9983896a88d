// The external story writer: runs the `claude` program once with a fixed argument list that
// demands a story under a JSON schema, and reads the story from its answer.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/brand.h"
#include "engine/model/story.h"
#include "engine/model/take_map.h"

namespace tavo::Brain {

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& description) : std::runtime_error(description) {}
    std::string description() const { return what(); }
};

// How much kept speech the story should have, in seconds (both ends included).
struct SecondsRange {
    double lower = 0;
    double upper = 0;
};

// The first executable `claude` of engine_events::storyWriterPlaces: $HOME/.local/bin,
// /usr/local/bin and /usr/bin.
std::optional<std::string> executable();

// Whether the writer can be used: a program is installed and TAVOCUT_BRAIN is not "device".
bool isAvailable();

// Writes the promo film's story with the program. Throws Failure saying why it could not. The
// program is listed with the stop signals' clean-up (platform/tempfile) while it runs, so a stop
// of the engine ends it too.
Story story(const TakeMap& take, const std::optional<std::string>& theme, const Brand& brand, SecondsRange seconds,
            const std::string& model);

// --- the pieces of one call --------------------------------------------------------------------

// The prompt sent on the program's standard input. Throws Failure for a seconds range with a
// bound that is not a finite whole-number-sized value or whose lower bound is above the upper.
std::string prompt(const TakeMap& take, const std::optional<std::string>& theme, const Brand& brand,
                   SecondsRange seconds);
// The program's arguments (after its path), for the given model name.
std::vector<std::string> arguments(const std::string& model);
// The JSON schema of the story, as sent.
const std::string& schema();
// Reads the story out of the program's standard output, logging the writer's line with the
// model, the seconds taken and the cost. Throws Failure.
Story read(std::string_view output, const std::string& model, double seconds);

namespace detail {
// Limits of one run. Tests shorten the watchdog; nothing else changes them.
struct Limits {
    double watchdogSeconds = 240;
    double graceSeconds = 3;  // from SIGTERM to SIGKILL
    std::size_t outputBytes = 16u << 20;
};
Limits& limits();
}  // namespace detail

}  // namespace tavo::Brain
