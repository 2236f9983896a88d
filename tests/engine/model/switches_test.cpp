/*
 * Checks how environment variables become switches, and how the switches in force for the whole
 * process are replaced. fromEnvironment takes a snapshot, useSwitches installs one and switches()
 * returns what is installed. The environment and the installed switches are both shared by the
 * process, so the tests clear the variables they set, and the one that installs switches puts the
 * defaults back.
 */
#include "engine/model/switches.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tavo {
namespace {

// A variable missing from this list would keep whatever value the shell gave it and could upset
// the tests that expect it to be off.
const std::vector<const char*> kNames{"TAVOCUT_DIRECTOR",      "TAVOCUT_BRAIN",      "TAVOCUT_DEBUG",
                                      "TAVO_SOUND_DEBUG",      "TAVO_IG_TOKEN",      "TAVO_IG_USER_ID",
                                      "TAVO_IG_GRAPH_VERSION", "TAVO_IG_TEST_ORIGIN"};

void clearAll() {
    for (const char* name : kNames) unsetenv(name);
}

TEST(Switches, EachVariableSetsItsOwnSwitch) {
    struct Case {
        const char* name;
        const char* value;
        std::function<bool(const Switches&)> on;
    };
    const std::vector<Case> cases{
        {"TAVOCUT_DIRECTOR", "heuristic", [](const Switches& s) { return s.heuristicDirector; }},
        {"TAVOCUT_BRAIN", "device", [](const Switches& s) { return s.deviceBrain; }},
        {"TAVOCUT_DEBUG", "", [](const Switches& s) { return s.debug; }},  // set at all is on
        {"TAVO_SOUND_DEBUG", "0", [](const Switches& s) { return s.soundDebug; }},
        {"TAVO_IG_TOKEN", "EAAG-1", [](const Switches& s) { return s.igToken == "EAAG-1"; }},
        {"TAVO_IG_USER_ID", "178", [](const Switches& s) { return s.igUserID == "178"; }},
        {"TAVO_IG_GRAPH_VERSION", "v19.0", [](const Switches& s) { return s.igGraphVersion == "v19.0"; }},
        {"TAVO_IG_TEST_ORIGIN", "http://127.0.0.1:9",
         [](const Switches& s) { return s.igTestOrigin == "http://127.0.0.1:9"; }},
    };
    for (const Case& c : cases) {
        // Starts each round from nothing, so the variable of the round before cannot count as
        // moved.
        clearAll();
        setenv(c.name, c.value, 1);
        const Switches read = Switches::fromEnvironment();
        EXPECT_TRUE(c.on(read)) << c.name;
        // No other switch moves.
        for (const Case& other : cases) {
            // Compares pointers, not text: both loops walk the same vector, so the same case has
            // the same pointer.
            if (other.name == c.name) continue;
            EXPECT_FALSE(other.on(read)) << c.name << " moved " << other.name;
        }
    }
    clearAll();
}

TEST(Switches, ValuesThatLeaveThemOff) {
    clearAll();
    const std::vector<std::pair<const char*, const char*>> off{
        {"TAVOCUT_DIRECTOR", "Heuristic"}, {"TAVOCUT_DIRECTOR", "model"}, {"TAVOCUT_BRAIN", "Device"},
        {"TAVOCUT_BRAIN", "claude"},       {"TAVO_IG_TOKEN", ""},         {"TAVO_IG_USER_ID", ""},
        {"TAVO_IG_GRAPH_VERSION", ""},     {"TAVO_IG_TEST_ORIGIN", ""}};
    for (const auto& [name, value] : off) {
        setenv(name, value, 1);
        const Switches read = Switches::fromEnvironment();
        // The words match exactly, capitals included. The four ig fields are asked whether they
        // hold a value at all, so an empty variable must read as absent, not as empty text.
        EXPECT_FALSE(read.heuristicDirector || read.deviceBrain || read.igToken || read.igUserID ||
                     read.igGraphVersion || read.igTestOrigin)
            << name << "=" << value;
        unsetenv(name);
    }
}

TEST(Switches, TheRunsSwitchesStayUntilReplaced) {
    clearAll();
    useSwitches(Switches::fromEnvironment());
    setenv("TAVOCUT_DIRECTOR", "heuristic", 1);
    EXPECT_FALSE(switches().heuristicDirector);  // the environment is not read again by itself
    useSwitches(Switches::fromEnvironment());
    EXPECT_TRUE(switches().heuristicDirector);
    unsetenv("TAVOCUT_DIRECTOR");
    // Goes back to the defaults so that later tests in the process do not inherit the heuristic
    // director.
    useSwitches(Switches{});
    EXPECT_FALSE(switches().heuristicDirector);
}

}  // namespace
}  // namespace tavo
