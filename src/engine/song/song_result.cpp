// The analyser's raw result: the song cache's text, and the reduction of a result (fresh or read
// from a cache) to the song map.
#include "engine/song/song_analyzer.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>

#include "engine/model/json.h"
#include "engine/song/song_math.h"

namespace tavo::SongAnalyzer {

namespace {

// The cache file: {"analysis": the analyser's own result, "song": {"modified", "path", "size"}}.
std::string songRecord(const files::FileIdentity& song) {
    // cachedResult compares this dump as text with the stored song member, so a change to its
    // members or their form makes existing caches miss.
    const json::Value record{{"modified", song.modified}, {"path", song.path}, {"size", song.size}};
    return record.dump();
}

// Values at or below zero give 0 and those above one give 1, while others keep three decimals, so
// 0.12345 becomes 0.123.
double clampCurve(double x) { return x <= 0 ? 0 : SongMath::round(std::min(x, 1.0), 3); }

}  // namespace

std::string cacheText(const files::FileIdentity& song, const MusicAnalyzer::Result& result) {
    // The encoded result is pasted in verbatim, so it has to be a JSON object, and cachedResult
    // accepts exactly these two members.
    return "{\"analysis\":" + MusicAnalyzer::encode(result) + ",\"song\":" + songRecord(song) + "}";
}

// There are three outcomes: a result to use, an empty optional that asks for a new analysis, and
// an exception for a file that belongs to something else. The checks for a foreign file come
// before the song is compared, so such a file throws even when no song identity is given.
std::optional<MusicAnalyzer::Result> cachedResult(std::string_view text, const std::optional<files::FileIdentity>& song,
                                                  const std::filesystem::path& cache) {
    // An empty file holds nothing to lose (a file made ready with touch, say).
    if (text.empty()) return std::nullopt;
    auto foreign = [&]() -> SongCacheError {
        return SongCacheError(cache.string() + " is not a song cache; it was left as it is");
    };
    json::Value doc;
    try {
        doc = json::Value::parse(text);
    } catch (const std::exception&) {
        throw foreign();
    }
    if (!doc.is_object()) throw foreign();
    // A cache of an earlier engine holds the bare result without its song; it is replaced.
    if (doc.contains("version") && !doc.contains("song")) {
        // A version member alone does not prove the file is a cache, so one member outside this
        // list marks it as foreign.
        static const char* kParts[] = {"version", "rhythm", "structure", "instrumentActivity", "loudness"};
        for (const auto& item : doc.items())
            if (std::find(std::begin(kParts), std::end(kParts), item.key()) == std::end(kParts)) throw foreign();
        return std::nullopt;
    }
    if (doc.size() != 2 || !doc.contains("song") || !doc.contains("analysis") || !doc["analysis"].is_object())
        throw foreign();
    // A song with another path, size or modification time makes the entry stale rather than
    // foreign.
    if (!song || doc["song"].dump() != songRecord(*song)) return std::nullopt;
    try {
        return MusicAnalyzer::decode(doc["analysis"].dump());
    } catch (const std::exception&) {
        return std::nullopt;  // another analyser's result: analyse afresh
    }
}

// Averages the values that round to the same slot and holds the last average through empty slots.
// With five slots, values 2 and 4 in slot 1 and then 8 in slot 3 give 2, 3, 3, 8, 8.
std::vector<double> resample(const std::vector<std::pair<double, double>>& pairs, long count) {
    if (count < 0) throw std::invalid_argument("resample: negative count");
    std::vector<double> sum(static_cast<std::size_t>(count), 0.0);
    std::vector<long> n(static_cast<std::size_t>(count), 0);
    for (const auto& [time, value] : pairs) {
        const double scaled = std::round(time * hz);
        // The negated test also drops NaN, and it has to come before the cast because converting
        // such a value or a negative one to an unsigned index is undefined.
        if (!(scaled >= 0 && scaled < static_cast<double>(count))) continue;
        const auto i = static_cast<std::size_t>(scaled);
        sum[i] += value;
        ++n[i];
    }
    std::vector<double> out(static_cast<std::size_t>(count));
    // Slots before the first filled one take the first pair's value, even if that pair itself
    // falls outside the range.
    double carried = pairs.empty() ? 0 : pairs.front().second;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (n[i] > 0) carried = sum[i] / static_cast<double>(n[i]);
        out[i] = carried;
    }
    return out;
}

SongMap map(const MusicAnalyzer::Result& result, const std::string& source, double duration,
            const std::optional<std::string>& title, const std::optional<std::string>& artist) {
    SongMap m;
    m.source = source;
    m.title = title;
    m.artist = artist;
    m.duration = duration;
    m.hz = hz;
    if (result.rhythm) {
        for (double b : result.rhythm->beats) m.beats.push_back(SongMath::round(b, 4));
        for (double b : result.rhythm->bars) m.bars.push_back(SongMath::round(b, 4));
    }
    if (result.rhythm && result.rhythm->bpm) {
        m.bpm = static_cast<double>(*result.rhythm->bpm);
    } else if (m.beats.size() >= 2) {
        // Without a stated tempo it comes from the median gap between beats, which a few missed
        // beats hardly move: a median of 0.5 s gives 120. A zero median gives 0 instead of a
        // division by zero.
        std::vector<double> diffs;
        for (std::size_t i = 1; i < m.beats.size(); ++i) diffs.push_back(m.beats[i] - m.beats[i - 1]);
        const double median = SongMath::percentile(diffs, 0.5);
        m.bpm = median > 0 ? 60 / median : 0;
    }
    // The extra slot lets the curves reach the end of the song: if duration times hz is 10.2,
    // there are 12 slots, 0 to 11.
    const long n = static_cast<long>(std::ceil(duration * hz)) + 1;

    // A missing instrument yields n zeros rather than an empty curve, so the energy loop can index
    // the curves without checks.
    auto activity = [&](const char* instrument) {
        std::vector<std::pair<double, double>> pairs;
        if (result.instrumentActivity) {
            auto it = result.instrumentActivity->instruments.find(instrument);
            if (it != result.instrumentActivity->instruments.end())
                for (const auto& v : it->second) pairs.emplace_back(v.time, static_cast<double>(v.value));
        }
        std::vector<double> curve = resample(pairs, n);
        for (double& x : curve) x = clampCurve(x);
        return curve;
    };
    m.drums = activity("drum");
    m.bass = activity("bass");
    m.vocal = activity("vocal");

    // Readings count 0.2 s before their time stamp. Non-finite ones, such as the minus infinity of
    // digital silence, become -70 so that they cannot spoil the averages.
    std::vector<std::pair<double, double>> loud;
    if (result.loudness)
        for (const auto& v : result.loudness->momentary)
            loud.emplace_back(v.time - 0.2, std::isfinite(v.value) ? static_cast<double>(v.value) : -70.0);
    std::vector<double> L = resample(loud, n);
    // Loudness is relative to the song's own loud passages: the 95th percentile maps to 1, and
    // loudnessRange below it maps to 0.
    const double p95 = SongMath::percentile(L, 0.95);
    m.loudness.resize(L.size());
    for (std::size_t i = 0; i < L.size(); ++i)
        m.loudness[i] = clampCurve((L[i] - (p95 - loudnessRange)) / loudnessRange);

    std::vector<double> e(static_cast<std::size_t>(n));
    // The weights add up to 1, which keeps the mix between 0 and 1: loudness 0.8, drums 0.4 and
    // bass 0.6 give 0.65.
    for (std::size_t i = 0; i < e.size(); ++i) e[i] = 0.5 * m.loudness[i] + 0.25 * m.drums[i] + 0.25 * m.bass[i];
    // The smoothing width is one beat in slots. The floor of 1 bpm avoids dividing by zero when no
    // tempo was found.
    const long w = std::lround(60 / std::max(m.bpm, 1.0) * hz);
    const std::vector<double> smoothed = SongMath::smooth(e, w);
    // Dividing by the 99th percentile keeps a brief peak from flattening the rest, and the tiny
    // floor protects a silent song from a division by zero.
    const double d = std::max(SongMath::percentile(smoothed, 0.99), 0.000001);
    m.energy.resize(smoothed.size());
    for (std::size_t i = 0; i < smoothed.size(); ++i) m.energy[i] = SongMath::round(std::min(smoothed[i] / d, 1.0), 3);

    if (result.structure) {
        for (const auto& r : result.structure->sections)
            m.sections.push_back({SongMath::round(r.start, 4), SongMath::round(r.end, 4)});
        for (const auto& r : result.structure->segments)
            m.phrases.push_back({SongMath::round(r.start, 4), SongMath::round(r.end, 4)});
    }
    // This is a method of the map itself, so it runs last, when the curves and sections are
    // filled.
    m.drops = m.findDrops(std::nullopt, 6);
    return m;
}

}  // namespace tavo::SongAnalyzer
