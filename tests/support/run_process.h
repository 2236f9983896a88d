// Runs a program for a test and captures what it printed and how it ended.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tavo::test {

struct ProcessResult {
    int status = -1;        // exit status, or -1 when ended by a signal
    int signal = 0;         // the signal that ended it, if any
    bool timedOut = false;  // killed by the runner after `timeoutSeconds`
    std::string out;
    std::string err;
};

struct ProcessOptions {
    std::string input;             // written to standard input, then closed
    std::vector<std::string> env;  // "NAME=value" entries added to (or replacing) the environment
    std::string cwd;               // working folder; empty keeps the test's
    double timeoutSeconds = 120;
    // Called once the child runs, with its pid (for tests that signal it).
    std::function<void(pid_t)> started;
};

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace tavo::test
