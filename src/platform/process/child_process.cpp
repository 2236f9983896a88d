#include "platform/process/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include <chrono>
#include <climits>

extern char** environ;

namespace tavo::process {
namespace {

std::string errnoText(int error) {
    char buffer[256];
    // GNU strerror_r may return a static text instead of filling the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// All descriptors made here are close-on-exec, so no other child started meanwhile inherits them.
void makePipe(int& readEnd, int& writeEnd, const std::string& program) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw Error("can't start " + program + ": " + errnoText(errno));
    readEnd = fds[0];
    writeEnd = fds[1];
}

// The error file, or the null device when it cannot be used. Opened without blocking, so a FIFO
// left in its place cannot hang the caller, and kept only when it is a regular file.
int openStandardError(const std::filesystem::path& file) {
    if (!file.empty()) {
        int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
        struct stat info {};
        if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (fd >= 0) ::close(fd);
    }
    return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
}

// A descriptor above the standard three (a caller started with one of them closed would get it
// back from open), so that putting one in place never overwrites another.
int aboveStandard(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

// Between fork and exec only async-signal-safe calls: everything was prepared before the fork.
[[noreturn]] void becomeChild(const char* path, char* const* argv, int input, int output, int error, int report,
                              pid_t parent, int niceness, bool endWithParent) {
    // Dispositions a parent ignores would be inherited through exec; the mask always is.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &defaults, nullptr);
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);

    ::setpgid(0, 0);
    if (endWithParent) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have ended before the request took effect.
        if (::getppid() != parent) ::_exit(127);
    }
    if (niceness > 0) {
        errno = 0;
        const int current = ::getpriority(PRIO_PROCESS, 0);
        // Counted from the parent's own, so the child stays behind it even when the parent
        // itself runs niced; 19 is the ceiling.
        if (errno == 0) ::setpriority(PRIO_PROCESS, 0, std::min(current + niceness, 19));
    }

    const int targets[3] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    const int sources[3] = {input, output, error};
    bool connected = true;
    for (int i = 0; i < 3 && connected; ++i) connected = ::dup2(sources[i], targets[i]) >= 0;
    if (connected) {
        // Descriptors some library opened without close-on-exec stay with us.
        ::close_range(3, UINT_MAX, CLOSE_RANGE_CLOEXEC);
        ::execve(path, argv, environ);
    }
    const int reason = errno;
    while (::write(report, &reason, sizeof reason) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

}  // namespace

Child::Child(const Options& options, Callbacks callbacks) : callbacks_(std::move(callbacks)) {
    const std::string& program = options.executable;
    if (program.empty()) throw Error("no program to run");

    std::vector<std::string> argvStrings;
    argvStrings.push_back(program);
    argvStrings.insert(argvStrings.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (auto& a : argvStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    int outRead = -1, outWrite = -1, reportRead = -1, reportWrite = -1;
    int input = -1, error = -1;
    auto closeAll = [&] {
        for (int* fd : {&outRead, &outWrite, &reportRead, &reportWrite, &input, &error, &wakeRead_, &wakeWrite_})
            closeFd(*fd);
    };
    try {
        makePipe(outRead, outWrite, program);
        makePipe(reportRead, reportWrite, program);
        makePipe(wakeRead_, wakeWrite_, program);
    } catch (...) {
        closeAll();
        throw;
    }
    input = aboveStandard(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    error = aboveStandard(openStandardError(options.standardError));
    outWrite = aboveStandard(outWrite);
    if (input < 0 || error < 0 || outWrite < 0) {
        const int reason = errno;
        closeAll();
        throw Error("can't start " + program + ": " + errnoText(reason));
    }

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
        becomeChild(program.c_str(), argv.data(), input, outWrite, error, reportWrite, parent, options.niceness,
                    options.endWithParent);
    if (pid < 0) {
        const int reason = errno;
        closeAll();
        throw Error("can't start " + program + ": " + errnoText(reason));
    }
    // Also here, so the group exists before the first signal whichever side runs first.
    ::setpgid(pid, pid);
    closeFd(outWrite);
    closeFd(reportWrite);
    closeFd(input);
    closeFd(error);

    int reason = 0;
    ssize_t got;
    while ((got = ::read(reportRead, &reason, sizeof reason)) < 0 && errno == EINTR) {
    }
    closeFd(reportRead);
    if (got > 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        closeAll();
        throw Error("can't start " + program + ": " + errnoText(reason));
    }

    pid_ = pid;
    const int outputFd = outRead;
    reader_ = std::thread([this, outputFd] { readOutput(outputFd); });
    waiter_ = std::thread([this] { awaitExit(); });
}

Child::~Child() {
    closing_ = true;
    kill();
    if (wakeWrite_ >= 0) {
        const char byte = 0;
        while (::write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
        }
    }
    if (reader_.joinable()) reader_.join();
    if (waiter_.joinable()) waiter_.join();
    closeFd(wakeRead_);
    closeFd(wakeWrite_);
}

void Child::readOutput(int fd) {
    char buffer[65536];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents) break;  // the object goes away: nobody listens any more
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (!closing_ && callbacks_.outputEnded) callbacks_.outputEnded();
            break;
        }
        if (!closing_ && callbacks_.output) callbacks_.output(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    ::close(fd);
}

void Child::awaitExit() {
    // Wait without reaping, then reap under the lock: while the signalling calls hold it the pid
    // still belongs to our child (or its zombie).
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    int status = 0;
    {
        std::lock_guard lock(mutex_);
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }
    exitedCondition_.notify_all();
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (!closing_ && callbacks_.exited) callbacks_.exited(exitStatus, signal);
}

bool Child::signalGroup(int signal) {
    std::lock_guard lock(mutex_);
    if (reaped_ || pid_ <= 0) return false;
    return ::kill(-pid_, signal) == 0;
}

bool Child::suspend() { return signalGroup(SIGSTOP); }
bool Child::resume() { return signalGroup(SIGCONT); }
bool Child::kill() { return signalGroup(SIGKILL); }

bool Child::terminate() {
    signalGroup(SIGCONT);
    return signalGroup(SIGTERM);
}

bool Child::waitForExit(double seconds) {
    std::unique_lock lock(mutex_);
    return exitedCondition_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return reaped_; });
}

bool Child::hasExited() const {
    std::lock_guard lock(mutex_);
    return reaped_;
}

}  // namespace tavo::process
