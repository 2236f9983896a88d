// How many processors this process may keep busy at once: the ones its affinity allows (taskset,
// a container's cpuset), capped by the cgroup's processor-time quota (cpu.max), not the machine's
// count. Rules that pick a frame rate or a thread count go by it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tavo::processors {

// The processors usable now, at least 1.
int usable();

// The parts of usable(), apart so each can be tried on made-up inputs.

// Whole processors a cgroup v2 cpu.max line ("QUOTA PERIOD", or "max PERIOD" for no limit) allows,
// rounded up: 150000 100000 lets 1.5 processors' worth run, which keeps two threads partly busy.
// nullopt for no limit or text that is not such a line.
std::optional<int> quotaProcessors(std::string_view cpuMax);

// The cgroup v2 folder of the process from the text of /proc/self/cgroup (the "0::/path" line),
// under `root` (normally /sys/fs/cgroup); nullopt when it has none (cgroup v1 only).
std::optional<std::filesystem::path> cgroupFolder(std::string_view procCgroup, const std::filesystem::path& root);

// The tightest quota on the way from `folder` up to `root` (each ancestor's cpu.max limits its
// children too); nullopt when none is set.
std::optional<int> quotaFrom(const std::filesystem::path& folder, const std::filesystem::path& root);

// `affinity` (processors the mask allows) held to `quota` when there is one, at least 1.
int combine(int affinity, std::optional<int> quota);

}  // namespace tavo::processors
