// The connection settings of the `ig` clients. A test build (TAVO_TEST_BUILD) can send every
// request to a stand-in server named by TAVO_IG_TEST_ORIGIN, in plain http and with the token; the
// installed program has no such road.
#include "cli/ig_command.h"

#include <regex>

#include "cli/args.h"
#include "engine/model/switches.h"

namespace tavo::IGCommand {

IGSession session() {
    IGSession settings;
#ifdef TAVO_TEST_BUILD
    const auto& origin = switches().igTestOrigin;
    if (!origin) return settings;
    // Only a stand-in server on this machine: the token must never travel anywhere else in the
    // clear.
    static const std::regex loopback(R"(http://(127\.0\.0\.1|\[::1\]|localhost):[0-9]{1,5})");
    if (!std::regex_match(*origin, loopback))
        throw CLIError("TAVO_IG_TEST_ORIGIN must be http://127.0.0.1:PORT, the address of a test server");
    settings.origin = *origin;
#endif
    return settings;
}

}  // namespace tavo::IGCommand
