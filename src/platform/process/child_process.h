// A long-running child process that the caller follows while it runs: started from an argv array
// (never through a shell) in a process group of its own, its standard output delivered in chunks
// on a reading thread, its exit reported on a waiting thread. The whole group can be held,
// continued, asked to end or killed. Used by the recording app for the reel engine.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/process/process.h"

namespace tavo::process {

class Child {
public:
    struct Options {
        std::string executable;              // absolute path of the program
        std::vector<std::string> arguments;  // argv[1…]; argv[0] is the executable's path
        // Standard error is appended to this file (created when missing). Empty, or a file that
        // cannot be opened or is not a regular file: the null device.
        std::filesystem::path standardError;
        // The child runs this many steps nicer than its parent (at most 19, the ceiling).
        int niceness = 0;
        // The child is killed when the thread that started it ends (start it from a thread that
        // lives as long as the process, such as the main thread), so it never outlives a crash.
        bool endWithParent = false;
    };

    // Called on the child's own threads, never after the Child object is destroyed.
    struct Callbacks {
        std::function<void(std::string_view chunk)> output;  // each chunk of standard output, in order
        std::function<void()> outputEnded;                   // after the last chunk (end of file)
        // The exit: `status` is the exit status, or -1 when a signal ended the child, which is
        // then `signal` (0 otherwise).
        std::function<void(int status, int signal)> exited;
    };

    // Starts the program. Throws Error naming the program and the system's reason when it
    // cannot be started (missing, not executable, exec refused).
    Child(const Options& options, Callbacks callbacks);
    // Kills the group when the child has not exited yet and waits for both threads.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The child's pid, which is also its process group id.
    Id pid() const { return pid_; }

    // Signals to the whole group; none is sent once the child has been reaped, so a pid the
    // system has given to another process is never signalled. Each returns whether it was sent.
    bool suspend();    // SIGSTOP
    bool resume();     // SIGCONT
    bool terminate();  // SIGCONT (a held child could not act on the request), then SIGTERM
    bool kill();       // SIGKILL

    // Waits at most `seconds` for the exit; true once the child has exited.
    bool waitForExit(double seconds);
    bool hasExited() const;

private:
    bool signalGroup(int signal);
    void readOutput(int fd);
    void awaitExit();

    Id pid_ = -1;
    Callbacks callbacks_;
    mutable std::mutex mutex_;
    std::condition_variable exitedCondition_;
    bool reaped_ = false;
    std::atomic<bool> closing_{false};    // the destructor runs: no more callbacks
    int wakeRead_ = -1, wakeWrite_ = -1;  // wakes the reading thread when the object goes away
    std::thread reader_, waiter_;
};

}  // namespace tavo::process
