// The `ig` subcommand: Instagram account, catalogue and publishing actions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/ig/graph_client.h"

namespace tavo {
struct Args;
}

namespace tavo::IGCommand {

// Picks the action from the first positional word and runs it; logout is done here.
void run(const std::vector<std::string>& arguments);

// Reads a token (--token, else a hidden prompt on a terminal, else one line of standard input),
// checks it by running whoami with it, and stores it in the keyring unless Instagram rejected it.
void login(const Args& args);

// Prints the current account, the other reachable ones, where the token came from
// (`tokenSource`), the granted permissions and the publishing quota.
void whoami(GraphClient& client, const std::string& tokenSource);

// Builds a reel from a movie and the options, runs the preflight and the lookups, prints the
// report, and then either lists the requests (a dry run, without --yes) or publishes.
void post(const Args& args);

// `search` and `trending`: catalogue tracks as a table or as JSON.
void search(const Args& args);

// Downloads one catalogue track and says how long it is.
void fetch(const Args& args);

// One whole line to standard output or standard error, in one write so that nothing else can
// land inside it.
void print(const std::string& line);
void warn(const std::string& line);

// Text from the platform (names, titles, ids, error texts) as one line a terminal shows but never
// obeys: control characters, line breaks among them, and bytes that are not UTF-8 are written as
// escapes.
std::string shown(std::string_view outside);

// Seconds, rounded to the nearest whole second, as minutes and seconds: 125 gives "2:05".
std::string clock(double seconds);

// The connection settings of every client the subcommand makes. Only in a test build,
// TAVO_IG_TEST_ORIGIN sends the requests to a stand-in server and must name a loopback address;
// the installed program ignores it.
IGSession session();

}  // namespace tavo::IGCommand
