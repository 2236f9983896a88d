/*
 * Starts programs with posix_spawn, either followed to their end or detached, and finds them on a
 * search path. run() feeds the child's input and collects its output in one poll loop on the
 * calling thread, then watches for the exit under the same deadlines. Its children lead their own
 * process group, so signals go to the negated pid and reach descendants that stayed in the group.
 * The pid is reaped last, because until then the system cannot give it to another process. Small
 * owner types close descriptors, restore signals and kill the child when an exception leaves
 * run().
 */
#include "platform/process/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <type_traits>

#include "platform/tempfile/temporary_file.h"

extern char** environ;

namespace tavo::process {

static_assert(std::is_same_v<Id, pid_t>, "process::Id must be the system's pid_t");

namespace {

using Clock = std::chrono::steady_clock;

std::string systemError(int error) {
    char buffer[256];
    // GNU strerror_r may return a static text instead of filling the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

// Sole owner of a descriptor, with -1 for none. Copying is deleted because two owners would close
// the same number twice, the second time perhaps hitting an unrelated file. Calling reset() early
// is how the other side of a pipe gets to see its end.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read, write;
    Pipe() {
        int fds[2];
        // Close-on-exec keeps a child started meanwhile on another thread from inheriting an end;
        // a stray write end would hold back the end of file.
        if (::pipe2(fds, O_CLOEXEC) != 0) throw Error("can't make a pipe: " + systemError(errno));
        read.reset(fds[0]);
        write.reset(fds[1]);
    }
};

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool nameMatches(const char* entry, const std::string& name) {
    // The '=' test stops a name from matching a longer one: PATH matches "PATH=/bin" but not
    // "PATHS=/bin". Equal prefixes mean the entry has at least name.size() characters, so the
    // index stays inside it.
    return std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

// Owns the spawn attributes and file actions for the one call.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// The engine blocks its stop signals in every thread and ignores SIGPIPE; a child must not
// inherit either, or it could never be stopped and would not die on a closed pipe. `flags` adds
// how the child is grouped.
void withPlainSignals(posix_spawnattr_t& attr, short flags) {
    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    for (int sig = 1; sig < NSIG; ++sig) {
        // The system does not let the disposition of these two be changed.
        if (sig != SIGKILL && sig != SIGSTOP) sigaddset(&defaults, sig);
    }
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Setting flags replaces the earlier ones, so they must all go in one call; without its flag
    // the mask or default set is ignored.
    posix_spawnattr_setflags(&attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | flags));
}

// While the child runs, SIGPIPE is held back on this thread so a child that stops reading
// its input cannot kill the caller; a SIGPIPE raised by our own write is consumed.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE that was already pending belongs to someone else, so the destructor must then
        // leave it in place.
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SigpipeGuard() {
        if (!wasPending_) {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGPIPE);
            timespec zero{0, 0};
            // Drains the signal before the old mask returns; unblocking with it still pending
            // would deliver it.
            while (sigtimedwait(&set, nullptr, &zero) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t old_;
    bool wasPending_ = false;
};

int millisecondsUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Adding 1 makes up for the truncated fraction, so poll does not wake just short of the
    // deadline and spin: 2.4 ms left gives 3, and a deadline 5 ms past gives 0. The one-minute cap
    // keeps the value within int; a longer wait just goes round the caller's loop again.
    return static_cast<int>(std::clamp<long long>(left + 1, 0, 60'000));
}

Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

}  // namespace

void terminate(Id child) {
    // The check matters because a pid of 0 would signal the caller's own group.
    if (child > 0) ::kill(-child, SIGTERM);
}

// Blocks until the child has exited. Stopping goes in stages: with a timeout of 10 s and a grace
// of 2 s, SIGTERM goes out at 10, SIGKILL at 12, and reading is given up at 13. A timeout, a
// signal or a failing exit status is reported in the Result, while failures to start, wait, read
// or write throw.
Result run(const Options& options) {
    if (options.executable.empty()) throw Error("no program to run");
    Pipe input, output;
    SpawnSetup setup;

    posix_spawn_file_actions_adddup2(&setup.actions, input.read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, output.write.get(), STDOUT_FILENO);
    if (!options.keepStandardError) {
        posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (!options.workingDirectory.empty()) {
        // File actions run before the exec, so a relative executable path is looked up from this
        // folder.
        posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDirectory.c_str());
    }
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    // Group 0 means a new group whose id is the child's own pid.
    posix_spawnattr_setpgroup(&setup.attr, 0);
    withPlainSignals(setup.attr, POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> argvStrings;
    argvStrings.push_back(options.executable);
    argvStrings.insert(argvStrings.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only once the vector is complete, since growing it could move the
    // strings.
    for (auto& a : argvStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<char*> envp;
    for (char** e = environ; e && *e; ++e) {
        bool removed = std::any_of(options.removeFromEnvironment.begin(), options.removeFromEnvironment.end(),
                                   [&](const std::string& name) { return nameMatches(*e, name); });
        if (!removed) envp.push_back(*e);
    }
    envp.push_back(nullptr);

    SigpipeGuard sigpipe;
    std::unique_lock<std::mutex> starting;
    if (options.startLock) starting = std::unique_lock<std::mutex>(*options.startLock);
    pid_t pid = 0;
    int spawned = 0;
    const auto launch = [&]() -> Id {
        // posix_spawn returns the error instead of setting errno, so the code is kept for the
        // message below.
        spawned =
            ::posix_spawn(&pid, options.executable.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
        return spawned == 0 ? pid : -1;
    };
    if (options.listedForStop)
        TemporaryFile::startListedChild(launch);
    else
        launch();
    if (spawned != 0) throw Error("can't start " + options.executable + ": " + systemError(spawned));
    // The parent's copies of the child's ends must go: holding the write end would keep the output
    // from ever ending, and holding the read end would hide that the child closed its input.
    input.read.reset();
    output.write.reset();

    bool reaped = false;
    // Whatever happens below, the child does not outlive the call.
    struct Reaper {
        pid_t pid;
        const Options& options;
        bool& reaped;
        // Acts only when an exception leaves run() before the normal reaping. WNOWAIT leaves a
        // zombie that keeps the pid reserved until the child is unlisted and `exited` has run.
        ~Reaper() {
            if (reaped) return;
            ::kill(-pid, SIGKILL);
            siginfo_t info{};
            while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
            }
            if (options.listedForStop) TemporaryFile::unlistChild(pid);
            if (options.exited) options.exited();
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    } reaper{pid, options, reaped};
    // Let go of the start lock before the reaper runs `exited`, which may take it.
    struct Release {
        // Locals are destroyed in reverse order, so this must stay declared after the reaper.
        std::unique_lock<std::mutex>& lock;
        ~Release() {
            if (lock.owns_lock()) lock.unlock();
        }
    } release{starting};

    if (options.started) options.started(pid);
    if (starting.owns_lock()) starting.unlock();

    Result result;
    const Clock::time_point begin = Clock::now();
    std::optional<Clock::time_point> timeout;
    if (options.timeoutSeconds > 0) timeout = begin + seconds(options.timeoutSeconds);
    std::optional<Clock::time_point> killAt;     // SIGTERM sent; SIGKILL then
    std::optional<Clock::time_point> abandonAt;  // SIGKILL sent; stop reading then

    auto stop = [&] {
        // A second reason to stop, such as too much output after a timeout, must not restart the
        // grace period.
        if (!killAt && !abandonAt) {
            ::kill(-pid, SIGTERM);
            killAt = Clock::now() + seconds(options.graceSeconds);
        }
    };
    auto checkDeadlines = [&] {
        Clock::time_point now = Clock::now();
        if (timeout && now >= *timeout) {
            // Cleared so that it fires once and no longer counts as a next deadline.
            timeout.reset();
            result.timedOut = true;
            stop();
        }
        if (killAt && now >= *killAt) {
            killAt.reset();
            ::kill(-pid, SIGKILL);
            // A descendant that left the group may still hold the pipe open.
            abandonAt = Clock::now() + std::chrono::seconds(1);
        }
    };
    // The earliest deadline still set; with none, poll waits without limit.
    auto nextDeadline = [&]() -> std::optional<Clock::time_point> {
        std::optional<Clock::time_point> next;
        for (const auto& d : {timeout, killAt, abandonAt}) {
            if (d && (!next || *d < *next)) next = d;
        }
        return next;
    };

    // A blocking write of a large input could wait for the child to read while the child waits for
    // its output to be read, and neither would move on.
    setNonBlocking(input.write.get());
    setNonBlocking(output.read.get());
    std::size_t written = 0;
    // With nothing to send, the child sees the end of its input at once.
    if (options.input.empty()) input.write.reset();
    char buffer[65536];
    while (output.read.open()) {
        pollfd fds[2];
        nfds_t n = 0;
        fds[n++] = {output.read.get(), POLLIN, 0};
        // Input takes the second slot only while it is open, so fds[1] may be looked at only when
        // n is 2.
        if (input.write.open()) fds[n++] = {input.write.get(), POLLOUT, 0};
        auto deadline = nextDeadline();
        int wait = deadline ? millisecondsUntil(*deadline) : -1;
        int ready = ::poll(fds, n, wait);
        if (ready < 0 && errno != EINTR)
            throw Error("can't wait for " + options.executable + ": " + systemError(errno));
        // Also reached after a timeout or an interrupted poll, as those are the passes in which a
        // deadline tends to be due.
        checkDeadlines();
        if (abandonAt && Clock::now() >= *abandonAt) break;
        if (ready <= 0) continue;
        if (n > 1 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t k = ::write(input.write.get(), options.input.data() + written, options.input.size() - written);
            if (k > 0) {
                written += static_cast<std::size_t>(k);
                // A write may take only part of the data; the close after the last byte tells the
                // child that its input is complete.
                if (written == options.input.size()) input.write.reset();
            } else if (k < 0 && errno == EPIPE) {
                // A child may stop reading early and still produce useful output, so this is noted
                // and reading goes on.
                result.inputRefused = true;
                input.write.reset();
            } else if (k < 0 && errno != EAGAIN && errno != EINTR) {
                throw Error("can't write to " + options.executable + ": " + systemError(errno));
            }
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            ssize_t k = ::read(output.read.get(), buffer, sizeof buffer);
            if (k > 0) {
                // Never wraps, because no more than `room` is ever appended. With a limit of 100
                // and 90 bytes held, 15 more keep 10 and set outputTooLong; exactly 10 more fit
                // without it.
                std::size_t room = options.outputLimit - result.output.size();
                if (static_cast<std::size_t>(k) > room) {
                    result.output.append(buffer, room);
                    result.outputTooLong = true;
                    output.read.reset();
                    stop();
                } else {
                    result.output.append(buffer, static_cast<std::size_t>(k));
                }
            } else if (k == 0) {
                // End of file comes only when every holder of the write end has closed it,
                // descendants included.
                output.read.reset();
            } else if (errno != EAGAIN && errno != EINTR) {
                throw Error("can't read from " + options.executable + ": " + systemError(errno));
            }
        }
    }
    output.read.reset();
    // Covers output that ended, or was given up, before all the input was delivered.
    if (written < options.input.size()) result.inputRefused = true;
    input.write.reset();

    // The output has ended; the child may still be running (it may have closed its output
    // early), so the deadlines go on applying until it exits.
    for (;;) {
        // Zeroed on each pass: with WNOHANG the call also returns 0 when nothing has exited, and
        // only si_pid tells the two apart.
        siginfo_t info{};
        int w = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (w < 0 && errno != EINTR) throw Error("can't wait for " + options.executable + ": " + systemError(errno));
        if (w == 0 && info.si_pid == pid) break;
        checkDeadlines();
        auto deadline = nextDeadline();
        auto nap = std::chrono::milliseconds(10);
        if (deadline)
            nap = std::min(nap, std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()));
        if (nap.count() > 0) std::this_thread::sleep_for(nap);
    }

    // Unlisting and `exited` come before waitpid, while the zombie still holds the pid, so nobody
    // can signal a reused one.
    if (options.listedForStop) TemporaryFile::unlistChild(pid);
    if (options.exited) options.exited();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) break;
    }
    // Disarms the reaper, whose SIGKILL could otherwise reach a group that has since been given
    // this id.
    reaped = true;
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

std::string findExecutable(const std::string& name) {
    const char* path = std::getenv("PATH");
    // Without PATH only a name containing a slash can be found.
    return findExecutable(name, path ? path : "");
}

std::string findExecutable(const std::string& name, const std::string& searchPath) {
    if (name.empty()) return {};
    // A name with a slash is taken as a path and never searched for.
    if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string();
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        // The last entry has no colon, so its end is held to the string's size and the next start
        // passes it, ending the loop. "/usr/bin:bin:/opt/" tries /usr/bin, skips the relative bin,
        // then tries /opt without doubling the slash.
        const std::size_t end = std::min(searchPath.find(':', start), searchPath.size());
        const std::string folder = searchPath.substr(start, end - start);
        // An empty entry means the current folder, which is never searched for a program to start.
        if (!folder.empty() && folder.front() == '/') {
            const std::string candidate = folder + (folder.back() == '/' ? "" : "/") + name;
            if (isExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

Id startDetached(const std::string& executable, const std::vector<std::string>& arguments) {
    if (executable.empty()) throw Error("no program to start");
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    // A session of its own: a stop signal sent to our group or terminal leaves it alone.
    withPlainSignals(setup.attr, POSIX_SPAWN_SETSID);

    std::vector<std::string> argvStrings{executable};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argvStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (spawned != 0) throw Error("can't start " + executable + ": " + systemError(spawned));
    // Someone must wait for the child or it would stay a zombie. Once this thread has done so the
    // returned pid may be reused, so it is no lasting handle.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return pid;
}

// Linux holds thread names to 15 bytes plus the terminator and refuses longer ones, hence the cut.
void nameThisThread(const std::string& name) { pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); }

bool makeThisThreadBatch() {
    // SCHED_BATCH accepts only priority 0, which the zeroed parameter gives.
    const sched_param none{};
    return pthread_setschedparam(pthread_self(), SCHED_BATCH, &none) == 0;
}

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    // Folders can carry the execute bit too, so the regular file test is needed; stat follows
    // links, so a link to a program counts.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace tavo::process
