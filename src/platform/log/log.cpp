#include "platform/log/log.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/files/descriptor_write.h"
#include "platform/text/unicode_text.h"

namespace tavo::Log {

namespace {

// Process-wide, as the standard streams are: lines written from several threads never interleave.
std::mutex& writing() {
    static std::mutex m;
    return m;
}

// Process-wide, set once by the program from its own switch.
std::atomic<bool> debugOn{false};

// The one place text reaches a terminal.
void write(int fd, std::string_view shown) {
    std::lock_guard lock(writing());
    files::writeBestEffort(fd, shown);  // a closed stream loses the text, never the run
}

}  // namespace

void raw(std::string_view text) { write(STDERR_FILENO, text::printableLines(text)); }

void print(std::string_view text) { write(STDOUT_FILENO, text::printableLines(text)); }

void line(std::string_view component, std::string_view message) {
    std::string text;
    text.reserve(component.size() + message.size() + 3);
    if (!component.empty()) {
        text.append(text::printable(component));
        text.append(": ");
    }
    text.append(text::printable(message));
    text.push_back('\n');
    write(STDERR_FILENO, text);
}

void setDebug(bool on) { debugOn.store(on, std::memory_order_relaxed); }

bool debug() { return debugOn.load(std::memory_order_relaxed); }

void debugLine(std::string_view component, std::string_view message) {
    if (debug()) line(component, message);
}

}  // namespace tavo::Log
