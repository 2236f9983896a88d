#include "platform/process/process.h"
#include "support/files.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/tempfile/temporary_file.h"

namespace tavo {
namespace {

using Clock = std::chrono::steady_clock;

process::Options sh(const std::string& script) {
    process::Options o;
    o.executable = "/bin/sh";
    o.arguments = {"-c", script};
    return o;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A process that is gone, or a zombie nobody reaps (as under a minimal container init).
bool gone(pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    const std::string all = test::readFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = all.rfind(')');
    return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z';
}

TEST(Process, FeedsInputAndReadsOutputConcurrently) {
    // Far more than a pipe holds in both directions: writing all input before reading would
    // deadlock against a child that echoes as it reads.
    std::string input;
    for (int i = 0; input.size() < (3u << 20); ++i) input += "line " + std::to_string(i) + "\n";
    process::Options o;
    o.executable = "/bin/cat";
    o.input = input;
    auto r = process::run(o);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.signal, 0);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.output, input);
}

TEST(Process, PassesArgumentsUntouchedWithoutAShell) {
    auto o = sh("for a in \"$@\"; do printf '[%s]' \"$a\"; done");
    o.arguments.insert(o.arguments.end(), {"sh", "", "two words", "$HOME", "a;b", "*", "\u00e9"});
    auto r = process::run(o);
    EXPECT_EQ(r.output, "[][two words][$HOME][a;b][*][\u00e9]");
}

TEST(Process, ChildStartsWithEmptyMaskAndDefaultDispositions) {
    // As in the engine: stop signals blocked, SIGPIPE and SIGINT ignored in the caller.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    auto oldPipe = ::signal(SIGPIPE, SIG_IGN);
    auto oldInt = ::signal(SIGINT, SIG_IGN);

    process::Options o;
    o.executable = "/bin/cat";
    o.arguments = {"/proc/self/status"};
    auto r = process::run(o);

    ::signal(SIGINT, oldInt);
    ::signal(SIGPIPE, oldPipe);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);

    auto mask = [&](const std::string& field) {
        auto at = r.output.find(field + ":\t");
        EXPECT_NE(at, std::string::npos) << field;
        return at == std::string::npos ? ~0ull : std::stoull(r.output.substr(at + field.size() + 2, 16), nullptr, 16);
    };
    // The C library keeps its two internal real-time signals (32 and 33) ignored in a child;
    // every ordinary signal must be unblocked and at its default action.
    EXPECT_EQ(mask("SigBlk"), 0u);
    EXPECT_EQ(mask("SigIgn") & 0x7fffffffull, 0u);
}

TEST(Process, EnvironmentFolderAndStandardError) {
    ::setenv("TAVO_TEST_SECRET", "hunter2", 1);
    ::setenv("TAVO_TEST_KEPT", "yes", 1);
    auto folder = std::filesystem::temp_directory_path() / ("tavo-process-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);

    auto o = sh("echo noise >&2; pwd; echo \"secret=${TAVO_TEST_SECRET-unset} kept=$TAVO_TEST_KEPT\"");
    o.workingDirectory = folder.string();
    o.removeFromEnvironment = {"TAVO_TEST_SECRET"};
    auto r = process::run(o);
    EXPECT_EQ(r.output, std::filesystem::canonical(folder).string() + "\nsecret=unset kept=yes\n");

    std::filesystem::remove_all(folder);
    ::unsetenv("TAVO_TEST_SECRET");
    ::unsetenv("TAVO_TEST_KEPT");
}

TEST(Process, ReportsExitStatusOrSignal) {
    auto exited = process::run(sh("echo out; exit 3"));
    EXPECT_EQ(exited.exitStatus, 3);
    EXPECT_EQ(exited.signal, 0);
    EXPECT_EQ(exited.output, "out\n");

    auto killed = process::run(sh("kill -USR1 $$"));
    EXPECT_EQ(killed.exitStatus, -1);
    EXPECT_EQ(killed.signal, SIGUSR1);
    EXPECT_FALSE(killed.timedOut);
}

TEST(Process, TimeoutTerminatesTheWholeGroupThenKills) {
    // The shell's background child would keep the output pipe open if only the shell died.
    auto o = sh("sleep 30 & echo $!; wait");
    o.timeoutSeconds = 0.3;
    auto start = Clock::now();
    auto r = process::run(o);
    EXPECT_LT(secondsSince(start), 10);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.signal, SIGTERM);
    pid_t grandchild = std::stoi(r.output);
    for (int i = 0; i < 100 && !gone(grandchild); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(gone(grandchild));

    // A child that ignores SIGTERM gets SIGKILL once the grace has passed.
    // The limit leaves the shell time to set its trap even on a busy machine.
    auto stubborn = sh("trap '' TERM; echo ready; while :; do sleep 1; done");
    stubborn.timeoutSeconds = 1.0;
    stubborn.graceSeconds = 0.3;
    start = Clock::now();
    r = process::run(stubborn);
    EXPECT_GE(secondsSince(start), 1.3);
    EXPECT_LT(secondsSince(start), 10);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_EQ(r.output, "ready\n");
}

TEST(Process, TimeoutStillAppliesAfterTheChildClosesItsOutput) {
    auto o = sh("echo partial; exec >&-; sleep 30");
    o.timeoutSeconds = 0.3;
    auto start = Clock::now();
    auto r = process::run(o);
    EXPECT_LT(secondsSince(start), 10);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.output, "partial\n");
}

TEST(Process, OutputBeyondTheLimitStopsTheChild) {
    process::Options o;
    o.executable = "/usr/bin/yes";
    o.outputLimit = 100000;
    auto r = process::run(o);
    EXPECT_TRUE(r.outputTooLong);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.output.size(), 100000u);
    EXPECT_NE(r.signal, 0);
}

TEST(Process, ChildThatDoesNotReadItsInputIsNoFault) {
    // SIGPIPE keeps its default action in this test process: a write into the closed pipe
    // must not end it.
    process::Options o;
    o.executable = "/bin/true";
    o.input = std::string(4u << 20, 'x');
    auto r = process::run(o);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_TRUE(r.inputRefused);
}

TEST(Process, CallbacksSeeThePidBeforeItIsReaped) {
    pid_t seen = 0;
    bool zombieAtExit = false;
    auto o = sh("exit 0");
    o.started = [&](pid_t pid) { seen = pid; };
    o.exited = [&] { zombieAtExit = seen > 0 && ::kill(seen, 0) == 0 && gone(seen); };
    process::run(o);
    EXPECT_GT(seen, 0);
    EXPECT_TRUE(zombieAtExit);
}

// A stop that comes once the child is visibly running must find its pid, however late the
// launching thread gets to record it: here the recording is slowed on purpose.
TEST(Process, AStopTakingTheStartLockNeverMissesARunningChild) {
    const std::filesystem::path flag =
        std::filesystem::temp_directory_path() / ("tavo-start-lock-" + std::to_string(::getpid()));
    std::filesystem::remove(flag);
    std::mutex lock;
    pid_t recorded = 0;
    auto o = sh("touch '" + flag.string() + "'; sleep 5");
    o.startLock = &lock;
    o.started = [&](pid_t pid) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        recorded = pid;
    };
    o.exited = [&] {
        std::lock_guard<std::mutex> guard(lock);
        recorded = 0;
    };
    pid_t seenByStop = -1;
    std::thread stopper([&] {
        while (!std::filesystem::exists(flag)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard<std::mutex> guard(lock);
        seenByStop = recorded;
        if (recorded > 0) process::terminate(recorded);
    });
    const auto start = Clock::now();
    const auto r = process::run(o);
    stopper.join();
    std::filesystem::remove(flag);
    EXPECT_GT(seenByStop, 0);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_LT(secondsSince(start), 4.0);
}

// The stop signals' clean-up ends a child listed for it as soon as it runs, and leaves the others
// to run their course.
TEST(Process, TheStopsCleanUpEndsTheChildrenListedForIt) {
    const std::filesystem::path flag =
        std::filesystem::temp_directory_path() / ("tavo-listed-child-" + std::to_string(::getpid()));
    for (const bool listed : {true, false}) {
        std::filesystem::remove(flag);
        auto o = sh("touch '" + flag.string() + "'; sleep 2; exit 3");
        o.listedForStop = listed;
        std::thread stopper([&] {
            while (!std::filesystem::exists(flag)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            TemporaryFile::removeAll();
        });
        const auto r = process::run(o);
        stopper.join();
        if (listed) {
            EXPECT_EQ(r.signal, SIGTERM);
        } else {
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.exitStatus, 3);
        }
    }
    std::filesystem::remove(flag);
}

TEST(Process, LaunchFailuresThrowWithTheReason) {
    process::Options missing;
    missing.executable = "/nonexistent/program";
    try {
        process::run(missing);
        FAIL() << "no error";
    } catch (const process::Error& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/program"), std::string::npos) << e.what();
    }
    auto badFolder = sh("true");
    badFolder.workingDirectory = "/nonexistent/folder";
    EXPECT_THROW(process::run(badFolder), process::Error);
}

TEST(Process, FindsProgramsOnTheSearchPathOnly) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tavo-path-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    std::filesystem::create_directories(dir / "b" / "folder");
    auto file = [&](const std::filesystem::path& p, bool executable) {
        std::ofstream(p) << "#!/bin/sh\n";
        std::filesystem::permissions(
            p, executable ? std::filesystem::perms::owner_all : std::filesystem::perms::owner_read);
    };
    file(dir / "a" / "tool", false);  // found first but not executable
    file(dir / "b" / "tool", true);
    const std::string a = (dir / "a").string(), b = (dir / "b").string();
    const struct {
        std::string name, path, found;
    } cases[] = {
        {"tool", a + ":" + b, (dir / "b" / "tool").string()},
        {"tool", b + "/:" + a, (dir / "b" / "tool").string()},
        {"tool", a, ""},
        // A folder is never a program; empty and relative entries are not searched.
        {"folder", b, ""},
        {"tool", "::b:" + a, ""},
        {"tool", "", ""},
        {"", b, ""},
        // A name with a slash is a path of its own.
        {(dir / "b" / "tool").string(), "", (dir / "b" / "tool").string()},
        {(dir / "a" / "tool").string(), b, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(process::findExecutable(c.name, c.path), c.found) << c.name << " in " << c.path;
    EXPECT_EQ(process::findExecutable("sh"), process::findExecutable("sh", ::getenv("PATH")));
    std::filesystem::remove_all(dir);
}

TEST(Process, ADetachedProgramRunsOnItsOwnAndIsReaped) {
    const std::filesystem::path mark =
        std::filesystem::temp_directory_path() / ("tavo-detached-" + std::to_string(::getpid()));
    std::filesystem::remove(mark);
    // The child reports its session and whether its standard input is empty, then ends.
    const pid_t pid = process::startDetached(
        "/bin/sh", {"-c", "read line; echo \"$(ps -o sid= -p $$) $$ ${line:-empty}\" > \"$1\"", "sh", mark.string()});
    ASSERT_GT(pid, 0);
    const auto start = Clock::now();
    std::string text;
    while (secondsSince(start) < 10) {
        std::ifstream in(mark);
        if (std::getline(in, text) && !text.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::istringstream words(text);
    long session = 0, self = 0;
    std::string input;
    words >> session >> self >> input;
    EXPECT_EQ(self, pid);
    EXPECT_EQ(session, pid) << "it leads a session of its own";
    EXPECT_EQ(input, "empty");
    // Nothing waits for it, yet it leaves no zombie behind.
    while (secondsSince(start) < 10 && !(::kill(pid, 0) != 0))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(::kill(pid, 0), 0) << "reaped";
    std::filesystem::remove(mark);
    EXPECT_THROW(process::startDetached("/nonexistent/settings", {}), process::Error);
}

}  // namespace
}  // namespace tavo
