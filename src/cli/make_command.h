// The `make` subcommand: the whole music-reel road in one run, from a take movie and a song file
// to the four stage documents and the rendered reel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/checksum.h"

namespace tavo::MakeCommand {

void run(const std::vector<std::string>& arguments);

// The song-analysis cache file of a song: "TavoCut/<hash>.json" in the user's caches folder, the
// hash being FNV-1a 64 of the song's path, size and modification time, so an unchanged song is
// analysed once and a changed one again. Creates the folder (failures are ignored); absent when
// there is no caches folder.
std::optional<std::filesystem::path> cache(const std::filesystem::path& song);

// The cache file's hash.
using files::fnv1a;

// The default output folder's name: take stem, " · ", song stem.
std::string defaultName(const std::filesystem::path& take, const std::filesystem::path& song);

// The song's line on the sync card: the title (else the song file's stem), then " — " and the
// artist when one is given.
std::string songText(const std::filesystem::path& song, const std::optional<std::string>& title,
                     const std::optional<std::string>& artist);

}  // namespace tavo::MakeCommand
