/*
 * Looks up names and home folders in the password database. The public functions pass a lookup and
 * a field reader to withEntry, which manages the buffer and returns an empty string when no entry
 * is found.
 */
#include "platform/user/user.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tavo::user {

namespace {

// Calls `use` with this user's entry of the password database, when there is one.
// `lookUp(entry, buffer, size, found)` is getpwuid_r or getpwnam_r with its key bound.
template <class LookUp, class F>
std::string withEntry(LookUp lookUp, F use) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit; 16384 is then the starting size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the entry's strings did not fit. The buffer doubles until it reaches 1 MiB, six
    // times from 16384.
    while (lookUp(&entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found) return {};
    // The entry's pointers lead into buffer, so use must return a copy of the text.
    return use(*found);
}

template <class F>
std::string withEntry(F use) {
    return withEntry([](passwd* e, char* b, std::size_t n, passwd** f) { return ::getpwuid_r(::getuid(), e, b, n, f); },
                     use);
}

std::string home(const passwd& p) { return p.pw_dir ? p.pw_dir : ""; }

}  // namespace

std::string loginName() {
    return withEntry([](const passwd& p) { return std::string(p.pw_name ? p.pw_name : ""); });
}

std::string fullName() {
    return withEntry([](const passwd& p) {
        std::string gecos = p.pw_gecos ? p.pw_gecos : "";
        // Without a comma, find gives npos and substr keeps the whole field.
        return gecos.substr(0, gecos.find(','));
    });
}

std::string homeFolder(const std::string& user) {
    if (user.empty()) {
        // A HOME that is set but empty counts as unset.
        if (const char* h = std::getenv("HOME"); h && *h) return h;
        return withEntry(home);
    }
    return withEntry(
        [&](passwd* e, char* b, std::size_t n, passwd** f) { return ::getpwnam_r(user.c_str(), e, b, n, f); }, home);
}

}  // namespace tavo::user
