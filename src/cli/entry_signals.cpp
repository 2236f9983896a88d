#include "cli/entry_signals.h"

#include "platform/process/program_entry.h"
#include "platform/tempfile/temporary_file.h"
#include "platform/terminal/terminal.h"

namespace tavo::EntrySignals {

void start() {
    ProgramEntry::handleStopSignals([] {
        // Temporary files may hold the speaker's voice, and no destructor runs after the exit; the
        // children listed with them (the story writer) are ended first.
        TemporaryFile::removeAll();
        // A stop during the hidden token prompt must not leave the user's terminal silent.
        terminal::restoreEcho();
    });
}

}  // namespace tavo::EntrySignals
