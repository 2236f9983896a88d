#include "platform/log/log.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/files/descriptor_write.h"

namespace tavo::Log {

namespace {

std::mutex& writing() {
    static std::mutex m;
    return m;
}

std::atomic<bool> debugOn{false};

}  // namespace

void raw(std::string_view text) {
    std::lock_guard lock(writing());
    files::writeBestEffort(STDERR_FILENO, text);  // a closed standard error loses the line, never the run
}

void line(std::string_view component, std::string_view message) {
    std::string text;
    text.reserve(component.size() + message.size() + 3);
    if (!component.empty()) {
        text.append(component);
        text.append(": ");
    }
    text.append(message);
    text.push_back('\n');
    raw(text);
}

void setDebug(bool on) { debugOn.store(on, std::memory_order_relaxed); }

bool debug() { return debugOn.load(std::memory_order_relaxed); }

void debugLine(std::string_view component, std::string_view message) {
    if (debug()) line(component, message);
}

}  // namespace tavo::Log
