// Who is running the program, from the password database.
#pragma once

#include <string>

namespace tavo::user {

// The login name; empty when the database has no entry for this user.
std::string loginName();
// The full name: the GECOS field up to its first comma; empty when unknown.
std::string fullName();
// The home folder of the named user, or of this user when the name is empty ($HOME first, as a
// shell's "~" does). Empty when unknown.
std::string homeFolder(const std::string& user);

}  // namespace tavo::user
