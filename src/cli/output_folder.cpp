#include "cli/output_folder.h"

#include "cli/args.h"
#include "platform/files/file_checks.h"
#include "platform/tempfile/temporary_file.h"

namespace tavo::OutputFolder {

Made::~Made() {
    if (kept_) return;
    for (const std::filesystem::path& p : folders_) {
        std::error_code e;
        if (!std::filesystem::is_directory(p, e) || !std::filesystem::is_empty(p, e) || e) return;
        std::filesystem::remove(p, e);
    }
}

std::error_code Made::make(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    std::error_code e;
    for (std::filesystem::path p = folder; !p.empty() && !std::filesystem::exists(p, e) && !e; p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    // Made one by one from the top, so each is known to be made by this run (create_directory
    // says so) and not by another process at the same time.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (std::filesystem::create_directory(*it, e)) folders_.insert(folders_.begin(), *it);
        if (e) return e;
    }
    return e;
}

void prepare(const std::filesystem::path& folder, Made& made) {
    if (const std::error_code e = made.make(folder); e && !std::filesystem::is_directory(folder)) {
        throw CLIError("cannot create the output folder " + folder.string() + ": " + e.message());
    }
    try {
        files::checkOutputFolder(folder);
    } catch (const files::FileError& error) {
        throw CLIError(error.what());
    }
    sweep(folder);
}

void sweep(const std::filesystem::path& folder) {
    TemporaryFile::removeStale(folder, {".mp4", ".jpg", ".txt", ".json"});
}

}  // namespace tavo::OutputFolder
