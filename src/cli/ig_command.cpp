/*
 * Runs the account side of the ig subcommand and hands the catalogue and publishing actions to
 * their own functions. run picks the action from the first positional, so an action's own
 * arguments start at index 1. login and the whoami action share one report: login runs it with the
 * new token as a trial before saving, the action with the token already configured. Text that
 * comes from the platform goes through shown before it is printed.
 */
#include "cli/ig_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cli/args.h"
#include "engine/ig/token_store.h"
#include "engine/model/switches.h"
#include "platform/log/log.h"
#include "platform/terminal/terminal.h"
#include "platform/text/format.h"
#include "platform/text/unicode_text.h"

namespace tavo::IGCommand {

namespace {

constexpr const char* kUsage = "usage: tavocut ig <login|logout|whoami|search|trending|fetch|post> \u2026";
// The permissions a token needs to find the account and publish, in the order they are shown.
constexpr const char* kPermissions[] = {"instagram_basic", "instagram_content_publish", "pages_show_list",
                                        "pages_read_engagement"};

// A report label, indented by two blanks and padded so that the values line up.
std::string label(const std::string& name) {
    std::string out = "  " + name;
    // Taking the larger size makes this pad only: "token" grows from 7 to 15 characters, and a
    // longer name is never cut.
    out.resize(std::max<std::size_t>(out.size(), 15), ' ');
    return out;
}

// Reads the switches that dispatch took from the environment at the start of the command.
bool environmentTokenSet() { return switches().igToken.has_value(); }

}  // namespace

void print(const std::string& line) { Log::print(line + "\n"); }

void warn(const std::string& line) { Log::raw(line + "\n"); }

std::string shown(std::string_view outside) { return text::printable(outside); }

// Rounding comes first so that a carry reaches the minutes: 59.6 becomes 60 and shows as "1:00".
std::string clock(double seconds) { return text::clock(std::round(seconds), 0); }

// A failure of currentAccount or accounts leaves this function, and login relies on that to
// recognise a rejected token. The permissions and quota lookups are caught here, so a token that
// lacks access to them still gets a report.
void whoami(GraphClient& client, const std::string& tokenSource) {
    // Names and ids come from the platform's answer: shown, never obeyed by the terminal.
    const IGAccount current = client.currentAccount();
    std::string line = "@" + shown(current.username.value_or("?")) + "  Instagram " + shown(current.id);
    if (current.page) line += ", via Page \"" + shown(*current.page) + "\"";
    print(line);

    std::string others;
    for (const IGAccount& account : client.accounts()) {
        // The account in use was already printed on the first line.
        if (account.id == current.id) continue;
        others += (others.empty() ? "" : ", ") +
                  ("@" + shown(account.username.value_or("?")) + " (" + shown(account.id) + ")");
    }
    if (!others.empty()) print("  also reachable: " + others + "; pick one with TAVO_IG_USER_ID");

    print(label("token") + tokenSource + ", Graph API " + client.version());

    try {
        const std::vector<std::string> granted = client.permissions();
        const auto has = [&](const char* permission) {
            return std::find(granted.begin(), granted.end(), permission) != granted.end();
        };
        std::string list;
        for (const char* permission : kPermissions)
            list +=
                (list.empty() ? "" : "  ") + std::string(permission) + " " + (has(permission) ? "\u2713" : "\u2717");
        print(label("permissions") + list);
        if (!has("instagram_content_publish"))
            print("  Posting needs instagram_content_publish: add it in Graph API Explorer and make a new token.");
    } catch (const std::exception&) {
        // The report goes on without the permissions.
    }

    try {
        const IGPublishingLimit limit = client.publishingLimit();
        print(label("publishing") + std::to_string(limit.used) + " of " + std::to_string(limit.total) +
              " API posts used in the last 24 h");
    } catch (const std::exception&) {
        // Nor does a missing quota end it.
    }
}

void login(const Args& args) {
    std::string token;
    std::string source;
    // An empty --token counts as not given and falls through to the prompt or standard input.
    if (auto option = args.text("token"); option && !option->empty()) {
        token = *option;
        source = "--token";
        warn(
            "warning: a token given with --token can be seen by other users of this machine; pipe it to "
            "`tavocut ig login` on standard input instead (docs/INSTAGRAM_SETUP.md)");
    } else if (terminal::standardInputIsTerminal()) {
        auto typed = terminal::readHidden("Instagram token (input hidden): ");
        if (!typed) throw CLIError("no token given");
        token = std::move(*typed);
        source = "typed at the prompt";
    } else {
        if (!std::getline(std::cin, token)) throw CLIError("no token given");
        source = "standard input";
    }
    // Blanks and line-end characters picked up by pasting or piping would otherwise become part of
    // the token. A line of blanks only ends up empty and is refused below.
    token = text::trimWhitespace(token);
    if (token.empty()) throw CLIError("no token given");

    const IGSession settings = session();
    try {
        GraphClient client(token, GraphClient::graphVersion(), settings);
        whoami(client, source);
    } catch (const IGError& e) {
        // 190 is the Graph API's code for an invalid or expired access token, the one answer that
        // proves the token useless. Other failures, such as having no network, say nothing certain
        // about it, so they only print a note and the token is still saved.
        if (e.kind() == IGError::Case::api && e.code() == 190)
            throw CLIError("Instagram rejected that token (" + e.message() + "); nothing was saved.");
        print("Couldn't check it with Instagram (" + shown(e.description()) + "); saving it anyway.");
    } catch (const std::exception& e) {
        print("Couldn't check it with Instagram (" + shown(e.what()) + "); saving it anyway.");
    }
    // Must stay after the check: a rejected token throws before this point, which leaves whatever
    // the keyring held untouched.
    TokenStore::store(token);
    print("Saved to the keyring (com.morv.tavocut, ig-token).");
    if (environmentTokenSet()) print("Note: TAVO_IG_TOKEN is set in this shell and takes precedence over the keyring.");
}

void run(const std::vector<std::string>& arguments) {
    const Args args(arguments);
    // With no action word this is empty, matches no branch and ends in the usage error.
    const std::string action = args.positional.empty() ? std::string() : args.positional[0];
    if (action == "login") {
        login(args);
    } else if (action == "logout") {
        print(TokenStore::remove() ? "Forgot the Instagram token." : "No token was saved.");
    } else if (action == "whoami") {
        GraphClient client(std::nullopt, GraphClient::graphVersion(), session());
        // The client took the variable's token when it is set, else the keyring's.
        whoami(client, environmentTokenSet() ? "TAVO_IG_TOKEN" : "keyring");
    } else if (action == "search" || action == "trending") {
        search(args);
    } else if (action == "fetch") {
        fetch(args);
    } else if (action == "post") {
        post(args);
    } else {
        throw CLIError(kUsage);
    }
}

}  // namespace tavo::IGCommand
