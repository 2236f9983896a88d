// Who is running the program, from the password database.
#pragma once

#include <string>

namespace tavo::user {

// The login name; empty when the database has no entry for this user.
std::string loginName();
// The full name: the GECOS field up to its first comma; empty when unknown.
std::string fullName();

}  // namespace tavo::user
