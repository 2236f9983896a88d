#include "platform/process/program_entry.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <initializer_list>
#include <thread>

#include "platform/files/descriptor_write.h"

namespace tavo::ProgramEntry {
namespace {

pthread_t waiter;

// Some libraries start worker threads while they load, before `main` can block the signals
// (OpenBLAS, under the speech recogniser, starts one per core), and those threads would take the
// default action and end the process with no clean-up. A signal that lands on such a thread is
// handed to the waiting thread instead.
void forward(int sig) { pthread_kill(waiter, sig); }

// Blocks `signals` here (and so in every thread started from now on), runs `wait` with them on a
// thread of its own, and makes that thread the one they are forwarded to.
template <typename Wait>
void waitOnOwnThread(std::initializer_list<int> signals, Wait wait) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : signals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread thread([set, wait = std::move(wait)] { wait(set); });
    waiter = thread.native_handle();
    thread.detach();
    struct sigaction action {};
    action.sa_handler = forward;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : signals) sigaction(sig, &action, nullptr);
}

}  // namespace

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

void returnLargeBlocks() {
    // A fixed threshold also stops the allocator from moving it.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
}

void handleStopSignals(std::function<void()> onStop) {
    // A closed terminal (SIGHUP) ends a run as surely as Ctrl-C; left to its default it would
    // end the process with no clean-up and leave a half-written file behind.
    waitOnOwnThread({SIGTERM, SIGINT, SIGHUP}, [onStop = std::move(onStop)](const sigset_t& set) {
        int sig = 0;
        while (sigwait(&set, &sig) != 0) {
        }
        if (onStop) onStop();
        _exit(128 + sig);
    });
}

void watchStopSignals(std::function<void(int)> onSignal) {
    ::signal(SIGXFSZ, SIG_IGN);
    waitOnOwnThread({SIGTERM, SIGINT, SIGHUP}, [onSignal = std::move(onSignal)](const sigset_t& set) {
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) == 0 && onSignal) onSignal(sig);
        }
    });
}

bool sendStandardOutput(std::string_view text) { return files::writeAll(STDOUT_FILENO, text); }

void exitNow(int status) { _exit(status); }

}  // namespace tavo::ProgramEntry
