// The sync card: a short text for the person who posts the reel. The posted file carries only the
// voice and the platform adds the song, so the card says which song to pick, where in it to start,
// how loud to set it and where the bars fall in the reel.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "engine/model/edit.h"
#include "engine/render/timeline.h"

namespace tavo::Renderer::SyncCard {

// The card's text for a reel of `duration` seconds. The song is named by `songInfo`, else by the
// song file's name without its extension, else by an em dash. `songVolume` is the song's level in
// the preview (1 = the song at full mastered loudness); `voiceLUFS` is absent for a silent voice.
std::string text(const Edit& edit, double duration, const std::optional<std::filesystem::path>& song,
                 const std::optional<std::string>& songInfo, float songVolume, std::optional<double> voiceLUFS);

// Writes the card of the edit and its timeline to `to`, whole or not at all. Throws
// files::FileError when it cannot be written.
void write(const Edit& edit, const Timeline& timeline, const std::optional<std::filesystem::path>& song,
           const std::optional<std::string>& songInfo, float songVolume, std::optional<double> voiceLUFS,
           const std::filesystem::path& to);

// "m:ss.ss" of a time, negative times as 0; the minutes are taken before the seconds are rounded,
// so 119.996 s reads 1:60.00.
std::string clock(double seconds);

}  // namespace tavo::Renderer::SyncCard
