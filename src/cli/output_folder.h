// The folders a run writes its files into: made before any long work, checked, cleared of what a
// killed run left there, and taken away again when the run fails before putting anything in them.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tavo::OutputFolder {

// The folders one run made on the way to its output folder. Unless kept, those still empty when
// it goes out of scope (the run ended in an error) are removed again, deepest first; a folder
// that was there before the run, or that another process made meanwhile, is never touched.
class Made {
public:
    Made() = default;
    Made(const Made&) = delete;
    Made& operator=(const Made&) = delete;
    ~Made();

    // Makes `folder` with its missing parents, noting each one made here; the error of the first
    // that could not be made.
    std::error_code make(const std::filesystem::path& folder);
    void keep() { kept_ = true; }

private:
    std::vector<std::filesystem::path> folders_;  // deepest first
    bool kept_ = false;
};

// Makes the output folder with its missing parents (noted in `made`), makes sure files can be
// written into it and clears what a killed run left there (sweep); throws CLIError naming the
// folder and the reason otherwise.
void prepare(const std::filesystem::path& folder, Made& made);

// Removes the hidden half-written files of movies, covers, cards and documents that a run killed
// outright left in `folder` and that nothing holds any more.
void sweep(const std::filesystem::path& folder);

}  // namespace tavo::OutputFolder
