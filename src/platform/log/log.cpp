#include "platform/log/log.h"

#include <unistd.h>

#include <mutex>
#include <string>

#include "platform/files/descriptor_write.h"

namespace tavo::Log {

namespace {

std::mutex& writing() {
    static std::mutex m;
    return m;
}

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

}  // namespace tavo::Log
