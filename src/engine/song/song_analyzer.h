// A song file into a song map: the music analyser's raw result (kept in a cache file so a song
// is analysed once) reduced to the map's rounded, resampled and normalised curves, plus drops.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/model/song_map.h"
#include "platform/files/file_checks.h"
#include "platform/music/music_analyzer.h"

namespace tavo {

// A cache path names a file that is not a song cache; the file is left as it is.
class SongCacheError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tavo

namespace tavo::SongAnalyzer {

inline constexpr double hz = 10;
inline constexpr double loudnessRange = 20;

// Media and analysis failures pass through unchanged. The cache file records which song it
// belongs to (resolved path, size and modification time): one written for another song, or
// for an older version of this one, or by an older analyser, is analysed afresh and replaced.
// An existing file that is not a song cache (another document given by mistake, a device, a
// FIFO, an unreadable file) is never read as one nor overwritten: SongCacheError naming it is
// thrown before any analysis. Failing to write the cache is silent.
SongMap analyze(const std::filesystem::path& song, const std::optional<std::string>& title,
                const std::optional<std::string>& artist, const std::optional<std::filesystem::path>& cache);
SongMap analyze(const std::filesystem::path& song, const std::optional<std::string>& title,
                const std::optional<std::string>& artist);

// The song cache file's text: {"analysis": the analyser's own result, "song": the song's identity}.
std::string cacheText(const files::FileIdentity& song, const MusicAnalyzer::Result& result);
// The analyser's result that the text of the song cache `cache` keeps for `song`; nothing when the
// text is empty, or is a cache of another song (or of none), of an older engine or of another
// analyser. Throws SongCacheError naming `cache` when the text is not a song cache at all.
std::optional<MusicAnalyzer::Result> cachedResult(std::string_view text, const std::optional<files::FileIdentity>& song,
                                                  const std::filesystem::path& cache);

// The only reader of the raw result, so a cached result maps exactly like a fresh one.
SongMap map(const MusicAnalyzer::Result& result, const std::string& source, double duration,
            const std::optional<std::string>& title, const std::optional<std::string>& artist);

// (time, value) pairs onto `count` bins of the 10 Hz grid; empty bins repeat the previous one.
std::vector<double> resample(const std::vector<std::pair<double, double>>& pairs, long count);

}  // namespace tavo::SongAnalyzer
