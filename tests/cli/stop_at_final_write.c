/* Preloaded into the engine by the file-safety test: when the engine syncs a private temporary
 * file (a name starting with "." beside the output) it is sent SIGTERM (or the signal numbered in
 * TAVO_STOP_SIGNAL) and kept there, so the stop lands while the half-written file exists, at the
 * same point on every run. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int fsync(int fd) {
    char link[64], name[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, name, sizeof name - 1);
    if (n > 0) {
        name[n] = '\0';
        const char* slash = strrchr(name, '/');
        if (slash && slash[1] == '.') {
            const char* chosen = getenv("TAVO_STOP_SIGNAL");
            kill(getpid(), chosen ? atoi(chosen) : SIGTERM);
            for (;;) pause();
        }
    }
    int (*real)(int) = NULL;
    void* symbol = dlsym(RTLD_NEXT, "fsync");
    memcpy(&real, &symbol, sizeof real); /* a data pointer to a function pointer, as POSIX allows */
    return real(fd);
}
