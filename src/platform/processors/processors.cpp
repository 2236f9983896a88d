/*
 * Takes the smaller of two limits on parallel work: the scheduler's affinity mask and the cgroup
 * v2 processor-time quota. The path of the process's cgroup is read from /proc, turned into a
 * folder under the cgroup mount, and followed upwards while the lowest quota found is kept. A file
 * that can't be read or text that doesn't parse counts as no quota, so the affinity count then
 * decides alone. Nothing is cached: each call reads the system again.
 */
#include "platform/processors/processors.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace tavo::processors {

namespace fs = std::filesystem;

namespace {

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The whole text must be one non-negative decimal number: from_chars skips no spaces, and a
// leftover character, as in "100k", or an overflow gives nullopt.
std::optional<long long> number(std::string_view s) {
    long long v = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (error != std::errc() || end != s.data() + s.size() || v < 0) return std::nullopt;
    return v;
}

std::optional<std::string> readText(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The processors the calling thread's affinity mask allows; the mask grows until it holds every
// processor the kernel knows (machines past 1024 of them).
int affinityCount() {
    for (int size = CPU_SETSIZE; size <= 1 << 20; size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set) return 1;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        const int ok = sched_getaffinity(0, bytes, set);
        const int count = ok == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (ok == 0) return std::max(1, count);
        // EINVAL is the kernel's answer to a mask too small for it, so only that error leads to
        // another try at double the size.
        if (errno != EINVAL) return 1;
    }
    return 1;
}

}  // namespace

std::optional<int> quotaProcessors(std::string_view cpuMax) {
    cpuMax = trim(cpuMax);
    const auto space = cpuMax.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view quotaText = cpuMax.substr(0, space);
    const auto period = number(trim(cpuMax.substr(space + 1)));
    if (!period || *period == 0) return std::nullopt;
    if (quotaText == "max") return std::nullopt;
    const auto quota = number(quotaText);
    if (!quota || *quota == 0) return std::nullopt;
    // Adding period - 1 before the division rounds up: 250000 over 100000 gives 349999 / 100000 =
    // 3.
    const long long whole = (*quota + *period - 1) / *period;
    return static_cast<int>(std::clamp<long long>(whole, 1, 1 << 20));
}

std::optional<fs::path> cgroupFolder(std::string_view procCgroup, const fs::path& root) {
    while (!procCgroup.empty()) {
        const auto end = procCgroup.find('\n');
        const std::string_view line = procCgroup.substr(0, end);
        // The line is cut off before it is tested, so `continue` moves on, and a last line without
        // a newline ends the loop.
        procCgroup = end == std::string_view::npos ? std::string_view{} : procCgroup.substr(end + 1);
        if (line.substr(0, 3) != "0::") continue;
        std::string_view path = trim(line.substr(3));
        if (path.empty() || path.front() != '/') return std::nullopt;
        // The relative path never climbs out of the root, whatever the line says.
        fs::path folder = root;
        // Appending an absolute path would replace `root`, hence relative_path(); for "0::/" it is
        // empty and the result is `root` itself.
        for (const auto& part : fs::path(path).relative_path()) {
            if (part == ".." || part == ".") return std::nullopt;
            folder /= part;
        }
        return folder;
    }
    return std::nullopt;
}

std::optional<int> quotaFrom(const fs::path& folder, const fs::path& root) {
    std::optional<int> tightest;
    const fs::path top = root.lexically_normal();
    for (fs::path at = folder.lexically_normal();; at = at.parent_path()) {
        if (const auto text = readText(at / "cpu.max"))
            if (const auto q = quotaProcessors(*text)) tightest = std::min(tightest.value_or(*q), *q);
        // The length test also ends the walk for a folder outside `root`, which would never equal
        // `top`.
        if (at == top || at == at.parent_path() || at.native().size() <= top.native().size()) break;
    }
    return tightest;
}

int combine(int affinity, std::optional<int> quota) {
    const int n = quota ? std::min(affinity, *quota) : affinity;
    return std::max(1, n);
}

int usable() {
    const fs::path root = "/sys/fs/cgroup";
    std::optional<int> quota;
    if (const auto text = readText("/proc/self/cgroup"))
        if (const auto folder = cgroupFolder(*text, root)) quota = quotaFrom(*folder, root);
    return combine(affinityCount(), quota);
}

}  // namespace tavo::processors
