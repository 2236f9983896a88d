// The reel renderer's entry: an edit and the take it was cut from become the reel's files in one
// folder: the clean movie (the voice only, for upload; the platform adds the song), the preview
// with the song mixed in (only with a song), the cover and the sync card.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/model/edit.h"
#include "platform/media/media.h"

namespace tavo::Renderer {

struct Output {
    std::filesystem::path clean;
    std::optional<std::filesystem::path> preview;  // absent without a song
    std::filesystem::path cover;
    std::filesystem::path syncCard;
};

// Receives what the render is doing, for the callers that report progress: a stage name
// ("prepare", "picture", "preview", "cover") with 0 when it starts and 1 when it is done.
using Progress = std::function<void(const std::string& stage, double fraction)>;

// The output files of the reel `name` in `folder`. Throws Failure when the name is not one plain
// file name (empty, ".", "..", or holding a "/"), which would put a file outside the folder.
Output outputs(const std::filesystem::path& folder, const std::string& name);

// Probes the take (and the song) and checks the edit against them: a take without pictures, a
// song without sound, or an edit that cannot be rendered from this take on this machine
// (editProblem in edit_check.h) throws Failure. Returns what the probe found.
media::MovieInfo check(const Edit& edit, const std::filesystem::path& take,
                       const std::optional<std::filesystem::path>& song);

// Renders the reel. `songVolume` is the song's level in the preview (1 = the song at the voice's
// mastered loudness) and on the sync card; `songInfo` names the song there (default: the song
// file's name without its extension). Checks the edit first (`check`), then creates the folder with its missing parents. A preview of
// the same name left by an earlier run is removed when no song is given, so the folder never
// holds files of two different renders. Throws Failure, media::MediaError or the file system's
// errors; files finished before a failure stay.
Output render(const Edit& edit, const std::filesystem::path& take, const std::optional<std::filesystem::path>& song,
              float songVolume, const std::optional<std::string>& songInfo, const std::filesystem::path& folder,
              const std::string& name, const Progress& progress = {});

}  // namespace tavo::Renderer
