// Child processes: started with posix_spawn from an argv array (never through a shell), fed
// through a pipe, read through a pipe, each in a process group of its own.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavo::process {

// A process id, which is also the id of the process group each child started here leads: the
// system's pid_t, which is this int (process.cpp checks), named so no caller sees an OS header.
using Id = int;

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    std::string executable;                          // absolute path of the program
    std::vector<std::string> arguments;              // argv[1…]; argv[0] is the executable's path
    std::string input;                               // written to standard input, which is then closed
    std::string workingDirectory;                    // empty: the caller's
    std::vector<std::string> removeFromEnvironment;  // names left out of the inherited environment
    std::size_t outputLimit = 16u << 20;             // standard output beyond this stops the child
    double timeoutSeconds = 0;                       // 0: none; else SIGTERM to the group when it passes
    double graceSeconds = 2;                         // after SIGTERM, SIGKILL to the group when this passes
    bool keepStandardError = false;                  // false: the child's standard error goes to /dev/null
    // Listed with the stop signals' clean-up (platform/tempfile) from its launch until it has
    // exited, so a stop ends its group too (TemporaryFile::removeAll): a stop at any moment finds
    // either no child yet or this one, and never a pid the system has given to another since.
    bool listedForStop = false;
    // Called right after the launch with the child's pid (also its process group id), and once
    // the child has exited but before it is reaped, so the pid cannot have been reused for
    // another process while a caller still signals it.
    std::function<void(Id)> started;
    std::function<void()> exited;
    // When set, held from just before the launch until `started` has returned (so `started` must
    // not take it again). A stop that takes the same lock then finds either no child yet or its
    // pid: a child that is already running can never be missed.
    std::mutex* startLock = nullptr;
};

struct Result {
    int exitStatus = -1;         // the exit status, or -1 when a signal ended the child
    int signal = 0;              // the signal that ended the child, if any
    bool timedOut = false;       // the timeout passed and the child was told to stop
    bool outputTooLong = false;  // the output passed `outputLimit` and the child was told to stop
    bool inputRefused = false;   // the child closed its standard input before reading it all
    std::string output;          // standard output, at most `outputLimit` bytes
};

// Runs the program to its end. The child starts with an empty signal mask and default
// dispositions for every signal, whatever the caller blocks or ignores. Throws Error when the
// program cannot be started (the message names the program and the system's reason).
Result run(const Options& options);

// Names the calling thread, as top, ps and perf show it (the first 15 bytes).
void nameThisThread(const std::string& name);

// Makes the calling thread batch work (SCHED_BATCH): it keeps its fair share of the processors,
// but waking up it never takes one from a thread that is running, and threads it starts from
// then on are batch work too. False when the system refused.
bool makeThisThreadBatch();

// True for a regular file this process may execute (a folder or a device never is).
bool isExecutableFile(const std::string& path);

// The first executable file called `name` in the folders of `searchPath`, a list separated by
// colons (the process's PATH when not given); "" when there is none. A name with a slash is
// taken as a path and returned when it is executable.
std::string findExecutable(const std::string& name);
std::string findExecutable(const std::string& name, const std::string& searchPath);

// Starts a program that lives on by itself, such as a settings window the user closes: in a
// session of its own, standard input, output and error on the null device, default signal
// handling. Its exit is collected on a thread of ours so it leaves no zombie; nothing waits for
// it. Returns its pid; throws Error when it cannot be started.
Id startDetached(const std::string& executable, const std::vector<std::string>& arguments);

// Sends SIGTERM to the child's process group, never waits; safe from any thread.
void terminate(Id child);

}  // namespace tavo::process
