#include "cli/entry_signals.h"

#include "engine/brain/brain.h"
#include "platform/process/program_entry.h"
#include "platform/tempfile/temporary_file.h"

namespace tavo::EntrySignals {

void start() {
    ProgramEntry::handleStopSignals([] {
        Brain::stopActive();
        // Temporary files may hold the speaker's voice, and no destructor runs after the exit.
        TemporaryFile::removeAll();
    });
}

}  // namespace tavo::EntrySignals
