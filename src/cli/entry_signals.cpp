#include "cli/entry_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "engine/brain/brain.h"
#include "platform/tempfile/temporary_file.h"
#include "platform/terminal/terminal.h"

namespace tavo::EntrySignals {
namespace {

pthread_t waiter;

// Some libraries start worker threads while they load, before `main` can block the signals
// (OpenBLAS, under the speech recogniser, starts one per core), and those threads would take the
// default action and end the process with no clean-up. A signal that lands on such a thread is
// handed to the waiting thread instead.
void forward(int sig) { pthread_kill(waiter, sig); }

}  // namespace

void start() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread thread([set] {
        int sig = 0;
        while (sigwait(&set, &sig) != 0) {
        }
        tavo::Brain::stopActive();
        // Temporary files may hold the speaker's voice, and no destructor runs after _exit.
        tavo::TemporaryFile::removeAll();
        // A stop during the hidden token prompt must not leave the user's terminal silent.
        tavo::terminal::restoreEcho();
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

}  // namespace tavo::EntrySignals
