#include "engine/song/song_analyzer.h"

#include <cerrno>
#include <cmath>

#include "platform/files/file_checks.h"
#include "platform/files/replace_file.h"
#include "platform/media/media.h"

namespace tavo::SongAnalyzer {

namespace {

// The analyser gains nothing from more than CD rate, and stereo keeps what panning says.
constexpr int kAnalysisRate = 48000;
constexpr int kAnalysisChannels = 2;

// The analyser's result kept in the cache for this song, or nothing when the file is missing or
// is a song cache for another song or of another analyser. Throws SongCacheError when the file
// is there and is not a song cache at all.
std::optional<MusicAnalyzer::Result> readCache(const std::filesystem::path& cache,
                                               const std::optional<files::FileIdentity>& song) {
    std::string text;
    try {
        text = files::readFile(cache, files::kDocumentLimit);
    } catch (const files::FileError& e) {
        if (e.code() == ENOENT) return std::nullopt;
        throw SongCacheError(cache.string() + ": cannot use it as the song cache: " + e.what());
    }
    return cachedResult(text, song, cache);
}

void writeCache(const std::filesystem::path& cache, const std::optional<files::FileIdentity>& song,
                const MusicAnalyzer::Result& result) {
    // Without knowing the song the cache could not be trusted later.
    if (!song) return;
    try {
        // Replaced as a whole, so a stopped run never leaves a torn cache behind.
        files::replaceFile(cache, cacheText(*song, result));
    } catch (const std::exception&) {
    }
}

}  // namespace

SongMap analyze(const std::filesystem::path& song, const std::optional<std::string>& title,
                const std::optional<std::string>& artist, const std::optional<std::filesystem::path>& cache) {
    const std::string path = song.string();
    const double duration = media::probe(path).duration;
    if (!std::isfinite(duration) || duration < 0) throw media::MediaError(path + ": the song has no usable duration");
    std::optional<MusicAnalyzer::Result> result;
    std::optional<files::FileIdentity> identity;
    if (cache) {
        // Taken before the song is read, so a song changed during the analysis is analysed
        // again next time.
        try {
            identity = files::identify(song);
        } catch (const files::FileError&) {
        }
        result = readCache(*cache, identity);
    }
    if (!result) {
        // Analysed as it is decoded: a long mix is never held whole.
        MusicAnalyzer::Stream stream(kAnalysisRate, kAnalysisChannels);
        media::streamAudio(path, {kAnalysisRate, kAnalysisChannels},
                           [&](std::span<const float> piece) { stream.add(piece); });
        result = stream.finish();
        if (cache) writeCache(*cache, identity, *result);
    }
    SongMap m = map(*result, path, duration, title, artist);
    // Cutting to a grid that is not there would be worse than no film: silence, noise and
    // speech have no steady beat, and a song shorter than two bars gives no grid to cut to.
    if (m.beats.size() < 8 || m.bars.size() < 2) throw MusicError("no steady beat in " + path);
    return m;
}

SongMap analyze(const std::filesystem::path& song, const std::optional<std::string>& title,
                const std::optional<std::string>& artist) {
    return analyze(song, title, artist, std::nullopt);
}

}  // namespace tavo::SongAnalyzer
