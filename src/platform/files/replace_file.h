// Replacing a file as a whole, so a reader sees the old or the new content and never a part.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace tavo::files {

// A file operation that failed; the message is the system's reason ("Permission denied").
class FileError : public std::runtime_error {
public:
    explicit FileError(int code);
    int code() const { return code_; }

private:
    int code_;
};

// Writes `bytes` to a private temporary file in the destination's folder, syncs it and renames
// it over the destination. A replaced file keeps its permissions, a new one gets 0666 less the
// umask; through a symbolic link the file it points to is replaced. On failure the destination
// is unchanged and no temporary file is left. Throws FileError.
void replaceFile(const std::filesystem::path& to, std::string_view bytes);

}  // namespace tavo::files
