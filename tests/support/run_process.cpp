/*
 * Starts a child program with its three standard streams on pipes, then feeds its input and
 * gathers both outputs in a single poll loop, so that neither side gets stuck on a full pipe. The
 * loop ends when both outputs close or the deadline passes; after that the child is reaped and its
 * exit status or signal reported.
 */
#include "support/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>

extern char** environ;

namespace tavo::test {

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    int inPipe[2], outPipe[2], errPipe[2];
    // Close-on-exec keeps the pipes' original ends out of the child; only the dup2 copies on 0, 1
    // and 2 survive. Otherwise the child would hold the write end of its own input and never see
    // it end.
    if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    std::map<std::string, std::string> envMap;
    for (char** e = environ; *e; ++e) {
        std::string s(*e);
        auto eq = s.find('=');
        envMap[s.substr(0, eq)] = eq == std::string::npos ? "" : s.substr(eq + 1);
    }
    // Applied after the inherited variables, so an entry here replaces one of the same name. Only
    // the first "=" splits: "A=b=c" sets A to "b=c".
    for (const auto& s : options.env) {
        auto eq = s.find('=');
        envMap[s.substr(0, eq)] = eq == std::string::npos ? "" : s.substr(eq + 1);
    }
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : envMap) envStrings.push_back(k + "=" + v);
    // These point into envStrings and argvCopy, which must stay unchanged until the spawn is done.
    std::vector<char*> envp, args;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy = argv;
    for (auto& s : argvCopy) args.push_back(s.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.cwd.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A signal mask and ignored signals pass on to a new program, so both are reset: the child
    // then reacts to SIGPIPE, SIGTERM and SIGINT as usual, whatever the test process has set.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0], &fa, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(inPipe[0]);
    // While the parent kept a write end open, reading the child's output would never reach its
    // end.
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " + std::strerror(rc));
    }
    if (options.started) options.started(pid);

    ProcessResult result;
    std::size_t written = 0;
    int inFd = inPipe[1];
    // With nothing to send, closing at once lets a child that reads its input see the end of it.
    if (options.input.empty()) {
        close(inFd);
        inFd = -1;
    } else {
        // A blocking write of a large input could wait on a child that is itself waiting for its
        // output to be read.
        fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(options.timeoutSeconds * 1000));
    int outFd = outPipe[0], errFd = errPipe[0];
    while (outFd >= 0 || errFd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            // The output gathered so far stays in the result.
            result.timedOut = true;
            break;
        }
        // After an interrupted poll the next round works out the remaining time afresh, so the
        // deadline doesn't move.
        if (poll(fds, n, static_cast<int>(left.count())) < 0) continue;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == inFd) {
                ssize_t w = write(inFd, options.input.data() + written, options.input.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                if (w < 0 || written == options.input.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            char buf[65536];
            ssize_t r = read(fds[i].fd, buf, sizeof buf);
            if (r <= 0) {
                if (fds[i].fd == outFd)
                    outFd = -1;
                else
                    errFd = -1;
                close(fds[i].fd);
            } else {
                (fds[i].fd == outFd ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
            }
        }
    }
    if (inFd >= 0) close(inFd);
    if (outFd >= 0) close(outFd);
    if (errFd >= 0) close(errFd);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    return result;
}

}  // namespace tavo::test
