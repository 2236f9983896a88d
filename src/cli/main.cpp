// The engine's process entry: one subcommand per run, turned into an exit status.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_table.h"
#include "cli/entry_signals.h"

namespace {

void writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    tavo::EntrySignals::start();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string out, err;
    int status = tavo::CommandTable::dispatch(arguments, out, err);
    std::fflush(stdout);
    std::fflush(stderr);
    writeAll(STDOUT_FILENO, out);
    writeAll(STDERR_FILENO, err);
    std::fflush(nullptr);
    // Subcommands may leave worker threads behind; end without running static destructors
    // under them.
    _exit(status);
}
