#include "platform/process/program_entry.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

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

}  // namespace

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

void returnLargeBlocks() {
    // A fixed threshold also stops the allocator from moving it.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
}

void handleStopSignals(std::function<void()> onStop) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread thread([set, onStop = std::move(onStop)] {
        int sig = 0;
        while (sigwait(&set, &sig) != 0) {
        }
        if (onStop) onStop();
        _exit(128 + sig);
    });
    waiter = thread.native_handle();
    thread.detach();
    struct sigaction action {};
    action.sa_handler = forward;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void watchStopSignals(std::function<void(int)> onSignal) {
    ::signal(SIGXFSZ, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread thread([set, onSignal = std::move(onSignal)] {
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) == 0 && onSignal) onSignal(sig);
        }
    });
    waiter = thread.native_handle();
    thread.detach();
    struct sigaction action {};
    action.sa_handler = forward;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

void writeStandardOutput(std::string_view text) { files::writeBestEffort(STDOUT_FILENO, text); }

void writeStandardError(std::string_view text) { files::writeBestEffort(STDERR_FILENO, text); }

bool sendStandardOutput(std::string_view text) { return files::writeAll(STDOUT_FILENO, text); }

void exitNow(int status) { _exit(status); }

}  // namespace tavo::ProgramEntry
