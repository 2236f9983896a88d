// The environment switches of the engine and `tavocut`, read in this one place. `tavocut` reads
// them at the start of each command; a program that does not gets them read at the first call.
// Components take their switch from here and never read the environment themselves (the platform
// services keep reading the standard variables: HOME, PATH, DISPLAY, FONTCONFIG_FILE, XDG_*).
#pragma once

#include <optional>
#include <string>

namespace tavo {

struct Switches {
    // TAVOCUT_DIRECTOR=heuristic: the directors and the promo copywriter use their rules even when
    // a language model is there.
    bool heuristicDirector = false;
    // TAVOCUT_BRAIN=device: the coding assistant is not asked, though it is installed.
    bool deviceBrain = false;
    // TAVOCUT_DEBUG (any value): the song placement writes its candidates to standard error.
    bool debug = false;
    // TAVO_SOUND_DEBUG (any value): the sound classifier writes its measures to standard error.
    bool soundDebug = false;
    // TAVO_IG_TOKEN: the Instagram token, taking precedence over the keyring.
    std::optional<std::string> igToken;
    // TAVO_IG_USER_ID: which of the token's Instagram accounts `ig` acts for.
    std::optional<std::string> igUserID;
    // TAVO_IG_GRAPH_VERSION: the Graph API version `ig` asks for.
    std::optional<std::string> igGraphVersion;
    // TAVO_IG_TEST_ORIGIN: the stand-in Graph server of the test build of `tavocut`.
    std::optional<std::string> igTestOrigin;

    // The texts above are nothing when the variable is unset or empty.
    static Switches fromEnvironment();
};

// The switches of this run. Not to be changed while other threads may read them.
const Switches& switches();
// Sets them: `tavocut` at the start of a command, and tests that try a switch.
void useSwitches(Switches value);

}  // namespace tavo
