// A folder for one user's own files inside a place others may reach (a cache or temporary
// folder): nobody else may have placed it, read it or write into it.
#pragma once

#include <filesystem>

#include "platform/files/file_error.h"

namespace tavo::files {

// Creates `folder` with mode 0700 when it is missing (its parents as usual). An existing one
// must be a real folder (not a link), owned by this user, with no access for others; anything
// else throws FileError with a sentence naming the folder.
void requirePrivateFolder(const std::filesystem::path& folder);

}  // namespace tavo::files
