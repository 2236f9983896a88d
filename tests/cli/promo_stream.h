// A reader of the promo command's event stream, as the recording app reads it: every line of
// standard output must be one whole JSON object in the stream's own form (compact, keys sorted,
// "/" escaped), of a known kind with exactly its keys and value types, in the stream's order.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cli/promo_events.h"
#include "engine/model/json.h"

namespace tavo::promo_test {

enum class Ending { done, error, none };

inline bool allStrings(const json::Value& v) {
    if (!v.is_array()) return false;
    for (const json::Value& e : v)
        if (!e.is_string()) return false;
    return true;
}

// Checks the whole standard output of one run and returns its events.
inline std::vector<json::Value> readStream(const std::string& out, Ending ending) {
    std::vector<json::Value> events;
    if (!out.empty()) {
        EXPECT_EQ(out.back(), '\n') << "the stream ends inside a line";
    }
    std::size_t from = 0;
    while (from < out.size()) {
        std::size_t to = out.find('\n', from);
        if (to == std::string::npos) to = out.size();
        const std::string line = out.substr(from, to - from);
        from = to + 1;
        json::Value e;
        try {
            e = json::parse(line, "event");
        } catch (const std::exception& x) {
            ADD_FAILURE() << "not JSON: " << line << " (" << x.what() << ")";
            continue;
        }
        EXPECT_EQ(Events::encode(e), line) << "not in the stream's compact sorted form";
        if (!e.is_object() || !e.contains("event") || !e["event"].is_string()) {
            ADD_FAILURE() << "no event kind: " << line;
            continue;
        }
        std::set<std::string> keys;
        for (const auto& item : e.items()) keys.insert(item.key());
        const std::string kind = e["event"];
        if (kind == "stage") {
            EXPECT_EQ(keys, (std::set<std::string>{"event", "stage"})) << line;
            EXPECT_TRUE(e["stage"].is_string()) << line;
        } else if (kind == "story") {
            EXPECT_EQ(keys, (std::set<std::string>{"brain", "brand", "caption", "event", "flags", "headline", "look",
                                                   "title"}))
                << line;
            for (const char* k : {"brain", "brand", "caption", "look", "title"}) EXPECT_TRUE(e[k].is_string()) << line;
            EXPECT_TRUE(allStrings(e["flags"]) && allStrings(e["headline"])) << line;
        } else if (kind == "progress") {
            EXPECT_EQ(keys, (std::set<std::string>{"event", "value"})) << line;
            EXPECT_TRUE(e["value"].is_number()) << line;
        } else if (kind == "done") {
            EXPECT_EQ(keys, (std::set<std::string>{"caption", "cover", "duration", "event", "video"})) << line;
            for (const char* k : {"caption", "cover", "duration", "video"}) EXPECT_TRUE(e[k].is_string()) << line;
        } else if (kind == "error") {
            EXPECT_EQ(keys, (std::set<std::string>{"event", "message", "reason"})) << line;
            EXPECT_TRUE(e["message"].is_string()) << line;
            EXPECT_TRUE(e["reason"] == "no-speech" || e["reason"] == "other") << line;
        } else {
            ADD_FAILURE() << "unknown event: " << line;
        }
        events.push_back(e);
    }

    // The order: stage listening, stage story, story, stage rendering, progress…, done; an error
    // may stand in for any tail, and is then the last line.
    const std::vector<std::string> opening{"stage:listening", "stage:story", "story", "stage:rendering"};
    std::size_t i = 0;
    double lastProgress = -1;
    for (; i < events.size(); ++i) {
        const json::Value& e = events[i];
        const std::string kind = e["event"];
        const std::string label = kind == "stage" ? "stage:" + e["stage"].get<std::string>() : kind;
        if (kind == "error" || kind == "done") break;
        if (i < opening.size()) {
            EXPECT_EQ(label, opening[i]) << "event " << i;
        } else {
            EXPECT_EQ(kind, "progress") << "event " << i;
            if (kind == "progress") {
                const double v = e["value"];
                EXPECT_GE(v - lastProgress, 0.02 - 1e-3) << "progress too close to the last";
                EXPECT_GE(v, 0.0);
                EXPECT_LT(v, 1.0 + 1e-9);
                lastProgress = v;
            }
        }
    }
    switch (ending) {
    case Ending::done:
        EXPECT_EQ(i + 1, events.size()) << "done must be the last line";
        if (i < events.size()) {
            EXPECT_EQ(events[i]["event"], "done");
        }
        EXPECT_GE(i, opening.size()) << "done before the rendering stage";
        break;
    case Ending::error:
        EXPECT_EQ(i + 1, events.size()) << "the error must be the last line";
        if (i < events.size()) {
            EXPECT_EQ(events[i]["event"], "error");
        }
        break;
    case Ending::none:
        EXPECT_EQ(i, events.size()) << "a stopped run sends no final event";
        break;
    }
    return events;
}

}  // namespace tavo::promo_test

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

#include <filesystem>
#include <functional>

extern char** environ;

namespace tavo::promo_test {

struct Run {
    int status = -1;  // exit status, -1 when a signal ended it
    int signal = 0;
    std::string out;  // what was read of standard output
};

// Runs the engine with its standard output on a pipe and standard error in `errFile`. `onLine`
// sees each whole line as it comes and may stop the child (its pid is given) or stop reading
// (return false: the read end is closed at once, as a reader that goes away would).
inline Run spawnEngine(const std::vector<std::string>& args, const std::filesystem::path& errFile,
                       const std::function<bool(const std::string&, pid_t)>& onLine = {}) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child starts with SIGPIPE at its default, as under a shell.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> argv{TAVOCUT_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, TAVOCUT_PATH, &actions, &attr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        throw std::runtime_error("spawn");
    }
    Run run;
    std::string pending;
    bool reading = true;
    char buffer[4096];
    while (reading) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        run.out.append(buffer, static_cast<std::size_t>(n));
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t at; reading && (at = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, at);
            pending.erase(0, at + 1);
            if (onLine && !onLine(line, pid)) reading = false;
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

// Every name in the folder and below it, relative to it.
inline std::set<std::string> everything(const std::filesystem::path& folder) {
    std::set<std::string> names;
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        names.insert(std::filesystem::relative(e.path(), folder).string());
    return names;
}

}  // namespace tavo::promo_test
