#include "platform/user/user.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace tavo::user {

namespace {

// Calls `use` with this user's entry of the password database, when there is one.
template <class F> std::string withEntry(F use) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found) return {};
    return use(*found);
}

}  // namespace

std::string loginName() {
    return withEntry([](const passwd& p) { return std::string(p.pw_name ? p.pw_name : ""); });
}

std::string fullName() {
    return withEntry([](const passwd& p) {
        std::string gecos = p.pw_gecos ? p.pw_gecos : "";
        return gecos.substr(0, gecos.find(','));
    });
}

}  // namespace tavo::user
