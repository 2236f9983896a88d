// Checks on the files a user names, made before any long work starts and before any file is
// opened: inputs must be regular files (a FIFO would block its reader forever, a device could
// feed it without end), and every output's folder must exist and be writable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files/file_error.h"

namespace tavo::files {

// The largest document or cache file that is read: far above any real one. Its text is held
// whole, and the values parsed from it are held to bounded_json's limits (256 MiB as the JSON
// library lays them out), so reading one costs at most about 600 MB, whatever it holds.
inline constexpr std::size_t kDocumentLimit = std::size_t{256} << 20;

// Throws FileError "PATH: not a regular file (a FIFO)" (or "a folder", "a character device", …),
// naming the path as given, when `from` exists and is anything but a regular file, following
// links. A missing or unreachable file passes: the reader that opens it reports that in its own
// words.
void checkInputKind(const std::filesystem::path& from);

// The whole of a regular file of at most `limit` bytes. The kind is checked before opening, the
// file is opened non-blocking and checked again, and the size is checked before reading.
// Throws FileError whose message is the reason alone ("No such file or directory", "not a
// regular file (a FIFO)", "too large (300 MiB; at most 256 MiB is read)").
std::string readFile(const std::filesystem::path& from, std::size_t limit = kDocumentLimit);

// Throws FileError with a whole sentence naming the path unless `to` can be written by
// replaceFile: its folder exists and is writable (a folder that is missing gives "missing
// output folder /x/y"), and it is not itself a folder, a block device or a socket. A character
// device or FIFO must be writable itself.
void checkOutput(const std::filesystem::path& to);

// Throws FileError naming the folder unless it exists, is a folder and can be written into.
void checkOutputFolder(const std::filesystem::path& folder);

// Whether `name` stays one file name inside the folder it is put in: not empty, not "." or "..",
// and without "/" or NUL, any of which would place the file somewhere the caller did not choose.
bool isPlainFileName(std::string_view name);

// The longest name an output file may have, in bytes: the file systems' 255, less what the hidden
// temporary every output is first written as adds to it (".NAME.XXXXXX").
constexpr std::size_t kLongestOutputName = 255 - 8;

// What says that a file is still the one it was: its resolved path, size and modification time.
struct FileIdentity {
    std::string path;
    std::int64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds since the epoch
    bool operator==(const FileIdentity&) const = default;
};
// Throws FileError (the system's reason) when the file cannot be reached.
FileIdentity identify(const std::filesystem::path& file);

}  // namespace tavo::files
