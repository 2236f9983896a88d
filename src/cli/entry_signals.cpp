#include "cli/entry_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "engine/brain/brain.h"

namespace tavo::EntrySignals {

void start() {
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
        _exit(128 + sig);
    }).detach();
}

}  // namespace tavo::EntrySignals
