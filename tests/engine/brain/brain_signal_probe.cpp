// Runs the story writer under the engine entry's signal handling, so a test can interrupt it
// the way a person or the recording app interrupts the engine.
#include <signal.h>

#include <cstdio>
#include <exception>

#include "cli/entry_signals.h"
#include "engine/brain/brain.h"

int main() {
    signal(SIGPIPE, SIG_IGN);
    tavo::EntrySignals::start();
    tavo::TakeMap take;
    take.words = {{"hello", 0, 0.5, 1}};
    take.phrases = {{0, "hello", 0, 0.5, {0, 1}}};
    tavo::Brand brand;
    brand.name = "Acme";
    brand.tagline = "Sync that works";
    try {
        tavo::Brain::story(take, std::nullopt, brand, {20, 35}, "sonnet");
        std::puts("story");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
