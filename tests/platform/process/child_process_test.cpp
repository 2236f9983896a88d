#include "platform/process/child_process.h"
#include "support/files.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace tavo {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// What the callbacks reported, collected from the child's threads.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::string output;
    bool ended = false;
    bool outputAfterEnd = false;
    int status = -2, signal = -2;

    process::Child::Callbacks callbacks() {
        return {
            [this](std::string_view chunk) {
                std::lock_guard lock(mutex);
                if (ended) outputAfterEnd = true;
                output += chunk;
                changed.notify_all();
            },
            [this] {
                std::lock_guard lock(mutex);
                ended = true;
                changed.notify_all();
            },
            [this](int s, int sig) {
                std::lock_guard lock(mutex);
                status = s;
                signal = sig;
                changed.notify_all();
            },
        };
    }
    // Waits (at most 10 s) until the output holds `text`.
    bool waitForOutput(const std::string& text) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return output.find(text) != std::string::npos; });
    }
    bool waitForEnd() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return ended && status != -2; });
    }
};

process::Child::Options sh(const std::string& script) {
    process::Child::Options o;
    o.executable = "/bin/sh";
    o.arguments = {"-c", script};
    return o;
}

// The state letter of /proc/PID/stat ('R', 'S', 'T' for stopped, 'Z'), or 0 when it is gone.
char stateOf(pid_t pid) {
    const std::string all = test::readFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = all.rfind(')');
    return close != std::string::npos && close + 2 < all.size() ? all[close + 2] : 0;
}

bool becomes(pid_t pid, auto wanted) {
    for (int i = 0; i < 250; ++i) {
        if (wanted(stateOf(pid))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

fs::path scratch(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("tavo-child-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir / name;
}

TEST(ChildProcess, DeliversOutputInOrderThenTheEndAndTheExit) {
    Seen seen;
    // More than a pipe holds, so the output arrives in several chunks.
    process::Child child(sh("i=0; while [ $i -lt 20000 ]; do echo line $i; i=$((i+1)); done; exit 3"),
                         seen.callbacks());
    ASSERT_TRUE(seen.waitForEnd());
    std::string expected;
    for (int i = 0; i < 20000; ++i) expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(seen.output, expected);
    EXPECT_FALSE(seen.outputAfterEnd);
    EXPECT_EQ(seen.status, 3);
    EXPECT_EQ(seen.signal, 0);
    EXPECT_TRUE(child.hasExited());
    EXPECT_FALSE(child.terminate()) << "a reaped child is never signalled";
}

TEST(ChildProcess, StandardErrorIsAppendedToItsFileOrDropped) {
    const fs::path log = scratch("engine.log");
    { std::ofstream(log) << "earlier run\n"; }
    for (int run = 0; run < 2; ++run) {
        Seen seen;
        auto o = sh("echo out; echo err $0 >&2");
        o.arguments.push_back("run" + std::to_string(run));
        o.standardError = log;
        process::Child child(o, seen.callbacks());
        ASSERT_TRUE(seen.waitForEnd());
        EXPECT_EQ(seen.output, "out\n");
    }
    EXPECT_EQ(test::readFile(log), "earlier run\nerr run0\nerr run1\n");

    // A FIFO in the log's place would block whoever opens it; a missing folder can't hold it.
    const fs::path fifo = scratch("fifo.log");
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& unusable : {fifo, scratch("missing/engine.log")}) {
        Seen seen;
        auto o = sh("echo err >&2; echo done");
        o.standardError = unusable;
        const auto start = Clock::now();
        process::Child child(o, seen.callbacks());
        ASSERT_TRUE(seen.waitForEnd()) << unusable;
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5);
        EXPECT_EQ(seen.output, "done\n");
        EXPECT_EQ(seen.status, 0);
    }
    fs::remove_all(log.parent_path());
}

TEST(ChildProcess, HoldsContinuesAndEndsTheWholeGroup) {
    Seen seen;
    // The shell's background child is in the same group: holding the shell alone would let it run.
    process::Child child(sh("sleep 30 & echo $!; wait"), seen.callbacks());
    ASSERT_TRUE(seen.waitForOutput("\n"));
    const pid_t grandchild = std::stoi(seen.output);
    EXPECT_EQ(::getpgid(grandchild), child.pid());

    ASSERT_TRUE(child.suspend());
    EXPECT_TRUE(becomes(child.pid(), [](char s) { return s == 'T'; }));
    EXPECT_TRUE(becomes(grandchild, [](char s) { return s == 'T'; }));
    ASSERT_TRUE(child.resume());
    EXPECT_TRUE(becomes(child.pid(), [](char s) { return s != 'T'; }));
    EXPECT_TRUE(becomes(grandchild, [](char s) { return s != 'T'; }));

    // Asked to end while held: it is continued first, so the request takes effect at once.
    ASSERT_TRUE(child.suspend());
    ASSERT_TRUE(becomes(child.pid(), [](char s) { return s == 'T'; }));
    const auto start = Clock::now();
    ASSERT_TRUE(child.terminate());
    ASSERT_TRUE(child.waitForExit(5));
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5);
    ASSERT_TRUE(seen.waitForEnd());
    EXPECT_EQ(seen.status, -1);
    EXPECT_EQ(seen.signal, SIGTERM);
    EXPECT_TRUE(becomes(grandchild, [](char s) { return s == 0 || s == 'Z'; }));
}

TEST(ChildProcess, RunsNiceWithDefaultSignalsAndAnEmptyMask) {
    // The caller ignores SIGINT and blocks SIGTERM; the child must not inherit either.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &old);
    sigset_t block, oldMask;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &block, &oldMask);

    Seen seen;
    auto o = sh("cat /proc/self/stat; grep -E '^Sig(Blk|Ign)' /proc/self/status");
    o.niceness = 10;
    process::Child child(o, seen.callbacks());
    ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    ::sigaction(SIGINT, &old, nullptr);
    ASSERT_TRUE(seen.waitForEnd());

    // Field 19 of the stat line (counting from 1) is the nice value.
    const std::string& out = seen.output;
    std::istringstream fields(out.substr(out.rfind(')', out.find('\n')) + 2));
    std::string field;
    for (int i = 3; i <= 19; ++i) fields >> field;
    // Ten steps nicer than the test itself, which may already run niced; 19 is the ceiling.
    const int own = ::getpriority(PRIO_PROCESS, 0);
    EXPECT_EQ(field, std::to_string(std::min(own + 10, 19)));
    EXPECT_NE(out.find("SigBlk:\t0000000000000000"), std::string::npos) << out;
    EXPECT_NE(out.find("SigIgn:\t0000000000000000"), std::string::npos) << out;
}

TEST(ChildProcess, EndsWhenTheProcessThatStartedItEnds) {
    // This process adopts orphans, so the engine's end can be seen and its cause read.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t app = ::fork();
    ASSERT_GE(app, 0);
    if (app == 0) {
        ::close(fds[0]);
        process::Child::Options o;
        o.executable = "/bin/sleep";
        o.arguments = {"30"};
        o.endWithParent = true;
        auto* child = new process::Child(o, {});  // never destroyed: the app dies with it running
        const pid_t pid = child->pid();
        if (::write(fds[1], &pid, sizeof pid) != sizeof pid) ::_exit(2);
        ::_exit(0);
    }
    ::close(fds[1]);
    pid_t engine = 0;
    ASSERT_EQ(::read(fds[0], &engine, sizeof engine), static_cast<ssize_t>(sizeof engine));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(app, &status, 0), app);
    // The orphaned engine is now ours; it must have been killed, not left to sleep its 30 s.
    const auto start = Clock::now();
    ASSERT_EQ(::waitpid(engine, &status, 0), engine);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 10);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(ChildProcess, GoingAwayNeverHangsOnAnOutputSomeoneElseHolds) {
    Seen seen;
    const auto start = Clock::now();
    pid_t stray = 0;
    {
        // The stray sleeper leaves the group but keeps the output pipe open.
        process::Child child(sh("setsid sleep 20 & echo $!; sleep 30"), seen.callbacks());
        ASSERT_TRUE(seen.waitForOutput("\n"));
        stray = std::stoi(seen.output);
    }
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5);
    EXPECT_FALSE(seen.ended) << "no callback once the object is gone";
    ::kill(stray, SIGKILL);
}

TEST(ChildProcess, LaunchFailuresThrowWithTheReason) {
    const std::pair<std::string, std::string> cases[] = {
        {"/nonexistent/tavocut", "No such file or directory"},
        {fs::temp_directory_path().string(), "Permission denied"},
        {"", "no program to run"},
    };
    for (const auto& [program, reason] : cases) {
        process::Child::Options o;
        o.executable = program;
        try {
            process::Child child(o, {});
            ADD_FAILURE() << program << " started";
        } catch (const process::Error& e) {
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace tavo
