#include "platform/log/log.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace tavo::Log {

namespace {

std::mutex& writing() {
    static std::mutex m;
    return m;
}

}  // namespace

void raw(std::string_view text) {
    std::lock_guard lock(writing());
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a closed or full standard error loses the line, never the run
        p += n;
        left -= static_cast<std::size_t>(n);
    }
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
