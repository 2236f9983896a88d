// The take files: the takes folder, new take names and the recovery of takes a crash left
// unfinished. A take is "Tavo yyyy-MM-dd at HH.mm.ss.mp4" (local time of its start) in the Tavo
// folder of the user's videos folder; a name already taken gets " (2)", " (3)", ... before the
// extension, because the local clock can show the same second twice (daylight-saving change).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files/file_lock.h"

namespace tavo::app {

class TakesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace Takes {

// The takes folder, created (with missing parents) when it does not exist; a failure to create
// it is left to the writer that then cannot open its file.
std::filesystem::path folder();

// "Tavo 2025-01-31 at 14.05.09" for a start at that local time.
std::string baseName(std::chrono::system_clock::time_point start);

// The recording file of a take: "<name>.recording.mp4" beside "<name>.mp4".
std::filesystem::path recordingPath(const std::filesystem::path& take);

// The take's path for a start at `start` in `folder`, reserved for the caller: its recording file
// ("<name>.recording.mp4") is created exclusively, and neither it nor the take existed before.
// The file is claimed from its creation on (see handOver), so another Tavo's recovery never
// takes it for a leftover. Throws TakesError when no file can be created there.
std::filesystem::path reserve(const std::filesystem::path& folder, std::chrono::system_clock::time_point start);

// The claim on the take's recording file that reserve() took in this process, for the writer
// that records it to hold until it is done; nothing when there is none (or it was handed over).
std::optional<files::FileLock> handOver(const std::filesystem::path& take);

// reserve() in the takes folder for a take that starts recording at `start`.
std::filesystem::path nextURL(std::chrono::system_clock::time_point start);

struct Recovered {
    std::filesystem::path take;  // the take now under a plain name
    double length = 0;           // seconds
};

// Turns every recording file left in `folder` by a process that died mid-take into a take: the
// damaged end is cut off and the rest copied into a plain movie under the take's name (a free
// one when a take already has it). A file without one whole fragment held nothing and is
// removed; one that cannot be read is left as it is. A recording file that a running process
// (another Tavo) holds is its own take in the making and is not touched.
std::vector<Recovered> recover(const std::filesystem::path& folder);

// Moves one file or folder to the user's Trash (the freedesktop one, with its .trashinfo), where
// a discarded take or reel can still be had back; false when it could not be moved.
bool moveToTrash(const std::filesystem::path& file);

}  // namespace Takes

}  // namespace tavo::app
