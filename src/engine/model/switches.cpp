/*
 * Reads the environment variables into one Switches value that the whole process shares. The first
 * call of switches() or useSwitches() fills it, and useSwitches() then overwrites it in place, so
 * a reference taken earlier from switches() sees the new values.
 */
#include "engine/model/switches.h"

#include <cstdlib>

namespace tavo {

namespace {

std::optional<std::string> textOf(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// Presence alone counts: an empty TAVOCUT_DEBUG turns debug on, while textOf() treats an empty
// variable as unset.
bool set(const char* name) { return std::getenv(name) != nullptr; }

bool is(const char* name, const char* wanted) {
    const char* value = std::getenv(name);
    return value && std::string(value) == wanted;
}

// Process-wide, as the environment it stands for is: read from it at the first use, once however
// many threads ask.
Switches& current() {
    static Switches value = Switches::fromEnvironment();
    return value;
}

}  // namespace

Switches Switches::fromEnvironment() {
    Switches out;
    out.heuristicDirector = is("TAVOCUT_DIRECTOR", "heuristic");
    out.deviceBrain = is("TAVOCUT_BRAIN", "device");
    out.debug = set("TAVOCUT_DEBUG");
    out.soundDebug = set("TAVO_SOUND_DEBUG");
    out.igToken = textOf("TAVO_IG_TOKEN");
    out.igUserID = textOf("TAVO_IG_USER_ID");
    out.igGraphVersion = textOf("TAVO_IG_GRAPH_VERSION");
    out.igTestOrigin = textOf("TAVO_IG_TEST_ORIGIN");
    return out;
}

const Switches& switches() { return current(); }

// Assigns without a lock, so no other thread may be reading.
void useSwitches(Switches value) { current() = std::move(value); }

}  // namespace tavo
