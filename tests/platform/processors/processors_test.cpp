// The processors a process may use: its affinity mask, held to its cgroup's quota.

#include <gtest/gtest.h>

#include <sched.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "platform/processors/processors.h"

namespace tavo::processors {
namespace {

namespace fs = std::filesystem;

TEST(Processors, QuotaLines) {
    struct Case {
        const char* cpuMax;
        std::optional<int> processors;
    };
    const Case cases[] = {
        {"max 100000\n", std::nullopt},  // no limit, as most systems have
        {"200000 100000\n", 2},
        {"150000 100000", 2},  // one and a half processors' worth keeps two threads partly busy
        {"100001 100000", 2},
        {"50000 100000", 1},  // below one processor still runs one thread
        {"600000 100000", 6},
        {"  400000   100000  \n", 4},
        {"400000 50000", 8},
        {"max", std::nullopt},
        {"", std::nullopt},
        {"0 100000", std::nullopt},
        {"200000 0", std::nullopt},
        {"-200000 100000", std::nullopt},
        {"abc 100000", std::nullopt},
        {"200000 100000 7", std::nullopt},
        {"200000", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(quotaProcessors(c.cpuMax), c.processors) << '"' << c.cpuMax << '"';
}

TEST(Processors, CgroupLine) {
    const fs::path root = "/sys/fs/cgroup";
    struct Case {
        const char* procCgroup;
        std::optional<fs::path> folder;
    };
    const Case cases[] = {
        {"0::/user.slice/user-1000.slice/session-2.scope\n", root / "user.slice/user-1000.slice/session-2.scope"},
        {"0::/\n", root},
        // A hybrid system lists the v1 hierarchies first.
        {"12:cpu,cpuacct:/docker/abc\n1:name=systemd:/x\n0::/docker/abc\n", root / "docker/abc"},
        {"12:cpu,cpuacct:/docker/abc\n", std::nullopt},  // cgroup v1 only
        {"", std::nullopt},
        {"0::relative\n", std::nullopt},
        {"0::/../../etc\n", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(cgroupFolder(c.procCgroup, root), c.folder) << c.procCgroup;
}

// A made-up cgroup tree: each ancestor's quota limits the folders below it.
TEST(Processors, TightestQuotaOnTheWayUp) {
    std::string pattern = (fs::temp_directory_path() / "tavo-processors-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    const fs::path root = pattern;
    struct Case {
        std::map<std::string, std::string> cpuMax;  // folder under the root → its cpu.max
        std::optional<int> quota;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{{"a/b/c", "max 100000"}, {"a", "max 100000"}}, std::nullopt},
        {{{"a/b/c", "200000 100000"}}, 2},
        {{{"a", "300000 100000"}}, 3},  // an ancestor's limit holds for the folder
        {{{"a", "100000 100000"}, {"a/b/c", "400000 100000"}}, 1},
        {{{"a", "400000 100000"}, {"a/b", "bad"}, {"a/b/c", "250000 100000"}}, 3},
        {{{"", "100000 100000"}}, 1},  // the root itself
    };
    for (const Case& c : cases) {
        fs::remove_all(root);
        fs::create_directories(root / "a/b/c");
        for (const auto& [folder, text] : c.cpuMax) std::ofstream(root / folder / "cpu.max") << text << '\n';
        EXPECT_EQ(quotaFrom(root / "a/b/c", root), c.quota) << c.cpuMax.size() << " files";
    }
    fs::remove_all(root);
}

TEST(Processors, AffinityHeldToQuota) {
    struct Case {
        int affinity;
        std::optional<int> quota;
        int usable;
    };
    const Case cases[] = {{8, std::nullopt, 8}, {8, 2, 2}, {2, 8, 2}, {6, 6, 6}, {1, std::nullopt, 1}, {0, 3, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(combine(c.affinity, c.quota), c.usable) << c.affinity << " " << c.quota.value_or(-1);
}

// What taskset does to the app: a thread held to some of the processors counts those, not the
// machine's.
TEST(Processors, CountsTheAffinityMask) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> ids;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &allowed)) ids.push_back(i);
    const int all = usable();
    EXPECT_LE(all, int(ids.size()));
    for (std::size_t take : {std::size_t{1}, std::size_t{2}, ids.size()}) {
        if (take > ids.size()) continue;
        int seen = 0;
        std::thread([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (std::size_t i = 0; i < take; ++i) CPU_SET(ids[i], &set);
            if (sched_setaffinity(0, sizeof set, &set) == 0) seen = usable();
        }).join();
        // A quota may hold the count lower still, never higher.
        EXPECT_EQ(seen, std::min(int(take), all)) << take << " processors";
    }
}

}  // namespace
}  // namespace tavo::processors
