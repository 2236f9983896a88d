// Feeds arbitrary bytes to the song cache reader as the text of a cache file kept for one song
// (the seeds name that song), and maps every result it takes from the file as a fresh analysis
// would be mapped. The outcome is a result, nothing or SongCacheError: never a crash, a hang or
// another exception. A result that reads must survive its own cache coding unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/song/song_analyzer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const tavo::files::FileIdentity song{"/fuzz/song.wav", 1000, 1};
    std::optional<tavo::MusicAnalyzer::Result> result;
    try {
        result = tavo::SongAnalyzer::cachedResult(text, song, "/fuzz/song.cache.json");
    } catch (const tavo::SongCacheError& e) {
        if (std::string_view(e.what()).find("/fuzz/song.cache.json") == std::string_view::npos) std::abort();
        return 0;
    }
    if (!result) return 0;

    const std::string written = tavo::SongAnalyzer::cacheText(song, *result);
    const auto back = tavo::SongAnalyzer::cachedResult(written, song, "/fuzz/song.cache.json");
    if (!back || tavo::MusicAnalyzer::encode(*back) != tavo::MusicAnalyzer::encode(*result)) {
        std::fprintf(stderr, "a cached result changed in its own coding:\n%s\n", written.c_str());
        std::abort();
    }
    // The song's length comes from the song file, not the cache; a few lengths, a silent one too.
    for (const double duration : {0.0, 1.05, 30.0, 241.7})
        (void)tavo::SongAnalyzer::map(*result, "song.wav", duration, "Title", std::nullopt);
    return 0;
}
