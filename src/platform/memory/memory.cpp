/*
 * Starts from the system-wide figure in /proc/meminfo, then lowers it to the control group's
 * remaining room and to the address-space limit. Each source is optional: one that cannot be read
 * or sets no limit drops out, and the result is empty only when all of them do.
 */
#include "platform/memory/memory.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace tavo::memory {
namespace {

// What /proc/meminfo reports as available, with the free swap that work may spill into, in bytes.
std::optional<std::uint64_t> systemAvailable() {
    std::ifstream in("/proc/meminfo");
    std::optional<std::uint64_t> available;
    std::uint64_t swap = 0;
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, colon);
        if (key != "MemAvailable" && key != "SwapFree") continue;
        std::istringstream fields(line.substr(colon + 1));
        std::uint64_t kib = 0;
        if (!(fields >> kib)) continue;
        if (key == "MemAvailable")
            available = kib * 1024;
        else
            swap = kib * 1024;
    }
    // Swap alone is no answer: without MemAvailable the figure is absent.
    if (!available) return std::nullopt;
    return *available + swap;
}

std::optional<std::uint64_t> number(const std::string& file) {
    std::ifstream in(file);
    std::string word;
    if (!(in >> word) || word == "max") return std::nullopt;
    try {
        return std::stoull(word);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What the process's control group (version 2) still allows: its limit less what it uses.
std::optional<std::uint64_t> groupAvailable() {
    std::ifstream in("/proc/self/cgroup");
    for (std::string line; std::getline(in, line);) {
        // The version 2 entry reads 0::/path, and substr(3) keeps its slash: 0::/a gives
        // /sys/fs/cgroup/a.
        if (!line.starts_with("0::")) continue;
        const std::string folder = "/sys/fs/cgroup" + line.substr(3);
        const auto limit = number(folder + "/memory.max");
        if (!limit) return std::nullopt;
        const std::uint64_t used = number(folder + "/memory.current").value_or(0);
        // Usage can exceed the limit, where the unsigned subtraction would wrap to a huge number;
        // limit 100 with 120 used gives 0.
        return *limit > used ? *limit - used : 0;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> available() {
    std::optional<std::uint64_t> out = systemAvailable();
    const auto lower = [&](std::optional<std::uint64_t> v) {
        // An absent bound changes nothing; a present one becomes the figure if none exists yet,
        // otherwise the smaller wins.
        if (v) out = out ? std::min(*out, *v) : *v;
    };
    lower(groupAvailable());
    rlimit space{};
    if (::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY)
        lower(static_cast<std::uint64_t>(space.rlim_cur));
    return out;
}

}  // namespace tavo::memory
