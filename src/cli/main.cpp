// The engine's process entry: one subcommand per run, turned into an exit status.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/command_table.h"
#include "engine/brain/brain.h"
#include "platform/tempfile/temporary_file.h"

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

// SIGTERM and SIGINT are blocked before any other thread exists, so every thread inherits the
// mask and only this thread ever sees them. It stops the story writer's child, removes the
// temporary files (they may hold the speaker's voice, and no destructor runs after _exit) and
// leaves at once: nothing is flushed or awaited, as a stop must be immediate.
void startSignalThread() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int sig = 0;
        while (sigwait(&set, &sig) != 0) {
        }
        tavo::Brain::stopActive();
        tavo::TemporaryFile::removeAll();
        _exit(128 + sig);
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    startSignalThread();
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
