/*
 * Analyses one song, or the audio files directly inside a folder, and prints tempo, bars, drops
 * and suggested starts. run hands over to batch as soon as --batch is present; otherwise it builds
 * one report, prints it, and then writes the song map and the picture if asked. batch prints a
 * table instead, one row per song, and takes out, png and cache as folders rather than files. Both
 * get their SongMap from SongAnalyzer::analyze, and the map feeds the text, the JSON and the
 * picture alike.
 */
#include "cli/song_command.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "cli/file_options.h"
#include "cli/option_table.h"
#include "cli/song_picture.h"
#include "engine/model/json.h"
#include "engine/song/song_analyzer.h"
#include "platform/log/log.h"
#include "platform/text/format.h"
#include "platform/text/unicode_text.h"

namespace tavo::SongCommand {

namespace {

using Clock = std::chrono::steady_clock;

using text::format;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Lower case and without the dot, because batch strips the dot and lowers the case before it looks
// an extension up.
const std::set<std::string> kAudioExtensions{"wav", "aif", "aiff", "m4a", "mp3", "caf", "flac", "ogg", "opus"};

// Pieces that are empty or do not parse are dropped without an error, so "10,,24" gives {10, 24}
// and "10,x" gives {10}. Callers have to check the count they need.
std::vector<double> numbers(const std::string& text, char separator) {
    std::vector<double> out;
    std::size_t from = 0;
    // An end at text.size() sets from one past it, which ends the loop; an empty text makes one
    // pass and yields nothing.
    while (from <= text.size()) {
        std::size_t to = text.find(separator, from);
        if (to == std::string::npos) to = text.size();
        std::string piece = text.substr(from, to - from);
        if (!piece.empty())
            if (auto v = parseDouble(piece)) out.push_back(*v);
        from = to + 1;
    }
    return out;
}

// number is the one-based rank that is shown, not the index into the drops. Build and gap are
// added only when the drop has them.
std::string dropLine(std::size_t number, const Drop& d) {
    std::string line = format("  drop %d  %s  score %.2f", static_cast<int>(number), clock(d.time).c_str(), d.score);
    if (d.build) line += "  build from " + clock(*d.build);
    if (d.gap) line += "  gap " + clock(d.gap->start) + "\u2013" + clock(d.gap->end);
    return line;
}

}  // namespace

std::string clock(double seconds) { return text::clock(seconds, 1); }

// Walks the text by UTF-8 lead bytes, so a character is never split; the text has to be valid
// UTF-8. An arrow takes three bytes but counts as one unit. A character of two units that meets a
// single free unit is left out and a blank takes its place.
std::string column(const std::string& text, std::size_t width) {
    std::string out;
    std::size_t units = 0, i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t bytes = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        const std::size_t cost = bytes == 4 ? 2 : 1;  // outside the BMP: a surrogate pair
        if (units + cost > width) break;
        out.append(text, i, bytes);
        units += cost;
        i += bytes;
    }
    // units never exceeds width, because the loop stops before a character that would pass it, so
    // this subtraction cannot wrap around.
    out.append(width - units, ' ');
    return out;
}

namespace {

// Stands below numbers because the window check calls it. The defaults 8 and 24 appear again as
// fallbacks in run and as fixed arguments in batch, so a change has to be made in all three
// places.
const OptionTable kOptions{"song",
                           "SONG",
                           {{"batch", OptionSpec::Kind::path, "FOLDER", ""},
                            {"title", OptionSpec::Kind::text, "TEXT", ""},
                            {"artist", OptionSpec::Kind::text, "TEXT", ""},
                            {"cache", OptionSpec::Kind::path, "FILE", ""},
                            {"drop-at", OptionSpec::Kind::number, "SECONDS", "8"},
                            {"length", OptionSpec::Kind::number, "SECONDS", "24"},
                            {"window", OptionSpec::Kind::text, "START,LENGTH", "",
                             [](const std::string& s) { return numbers(s, ',').size() == 2; }},
                            {"out", OptionSpec::Kind::path, "FILE", ""},
                            {"png", OptionSpec::Kind::path, "FILE", ""}}};

}  // namespace

void run(const std::vector<std::string>& arguments) {
    Args args(arguments);
    kOptions.warn(args);
    // Batch mode comes first because it needs no SONG argument.
    if (auto folder = FileOptions::folder(args, "batch")) {
        batch(*folder, args);
        return;
    }
    const auto song = args.url(0);
    const auto out = FileOptions::output(args, "out"), png = FileOptions::output(args, "png"),
               cache = FileOptions::output(args, "cache");
    const auto start = Clock::now();
    const SongMap map = SongAnalyzer::analyze(song, args.text("title"), args.text("artist"), cache);

    // The report is collected and printed in one go at the end, so a window that is refused below
    // leaves neither a partial report nor an output file.
    std::string report =
        format("%s  %.1f BPM \u00b7 %d bars of %.3f s, first at %.2f \u00b7 %d sections \u00b7 analysed in %.1f s",
               text::printable(song.filename().string()).c_str(), map.bpm, static_cast<int>(map.bars.size()),
               map.barLength(), map.bars.empty() ? 0.0 : map.bars.front(), static_cast<int>(map.sections.size()),
               since(start)) +
        "\n";
    for (std::size_t k = 0; k < map.drops.size(); ++k) report += dropLine(k + 1, map.drops[k]) + "\n";
    if (auto hit = map.openingDrop({5, 16}))
        report += "  from 0:00 (Instagram audio): best hit at " + clock(hit->time) +
                  format(", score %.2f", hit->score) + "\n";

    const double dropAt = args.number("drop-at").value_or(8);
    const double length = args.number("length").value_or(24);
    // The landing time is the drop's place in the reel, not in the song: a start at 33.2 with a
    // drop at 41.2 lands at 8.00 s. The length is cut to whole seconds for display only; bestStart
    // gets the full value.
    if (auto placement = map.bestStart(dropAt, length))
        report += "  free start for a " + std::to_string(static_cast<long long>(length)) + " s reel: song from " +
                  clock(placement->start) + ", drop " + clock(placement->drop.time) + " lands at " +
                  format("%.2f s", placement->drop.time - placement->start) + "\n";

    if (auto text = args.text("window")) {
        const std::vector<double> v = numbers(*text, ',');
        // Any other count of numbers leaves the window line out and the rest of the report still
        // appears.
        if (v.size() == 2) {
            // Start and length become whole numbers and clock texts below; keep them printable.
            constexpr double kLimit = 1e7;
            if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || std::fabs(v[0]) > kLimit || std::fabs(v[1]) > kLimit)
                throw CLIError("window: start and length must be finite numbers of seconds within \u00b110000000");
            const SongMap::Window w = map.window(v[0], v[1]);
            std::string line = "  window " + clock(v[0]) + " + " + std::to_string(static_cast<long long>(v[1])) +
                               " s: " + std::to_string(w.beats.size()) + " beats, bars at ";
            // At most four bar times are listed, and the ellipsis below tells that the window
            // holds more.
            for (std::size_t i = 0; i < std::min<std::size_t>(4, w.bars.size()); ++i)
                line += (i ? ", " : "") + format("%.2f", w.bars[i]);
            if (w.bars.size() > 4) line += " \u2026";
            for (const Drop& d : w.drops) line += format("  hit %.2f s (%.2f)", d.time, d.score);
            report += line + "\n";
        }
    }
    Log::print(report);
    if (out) json::write(map, *out);
    if (png) SongPicture::draw(map, *png);
}

void batch(const std::filesystem::path& folder, const Args& args) {
    std::vector<std::filesystem::path> songs;
    // The iterator gives entries in no fixed order and does not enter subfolders, hence the sort
    // below, which makes the table's order repeatable.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        // The extension includes its dot, so the size test rules out both no extension and a lone
        // dot. "Song.MP3" is looked up as "mp3".
        if (ext.size() > 1 && kAudioExtensions.count(text::asciiLower(ext.substr(1)))) songs.push_back(entry.path());
    }
    std::stable_sort(songs.begin(), songs.end(),
                     [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });

    // Songs that share a stem (a.wav, a.mp3) would overwrite each other's files and share one
    // cache; those are named by their whole file name instead.
    std::map<std::string, int> stems;
    for (const auto& s : songs) ++stems[s.stem().string()];
    // With a.wav, a.mp3 and b.wav in the folder the keys are "a.wav", "a.mp3" and "b". stems must
    // be complete before the first call, or an early song would miss its twin.
    auto fileKey = [&](const std::filesystem::path& s) {
        return stems[s.stem().string()] > 1 ? s.filename().string() : s.stem().string();
    };

    const auto out = FileOptions::folder(args, "out"), png = FileOptions::folder(args, "png"),
               cache = FileOptions::folder(args, "cache");
    // The folders are created first, so that the check below is made on folders that exist.
    for (const auto& dir : {out, png, cache})
        if (dir) std::filesystem::create_directories(*dir);
    const std::pair<const std::optional<std::filesystem::path>&, const char*> named[] = {
        {out, "out"}, {png, "png"}, {cache, "cache"}};
    for (const auto& [dir, name] : named)
        if (dir) FileOptions::checkOutputFolder(*dir, name);

    Log::print(column("file", 16) + " " + "  BPM  1st bar  bar s  " + " " + column("drop 1", 17) + " " +
               column("drop 2", 17) + " " + column("drop 3", 17) + " " + column("from 0:00", 12) + " " +
               column("free start", 18) + " " + "time" + "\n");
    for (const auto& song : songs) {
        const std::string stem = song.stem().string(), key = fileKey(song);
        const auto start = Clock::now();
        std::optional<std::filesystem::path> cacheFile;
        if (cache) cacheFile = *cache / (key + ".json");
        // The title is the stem even where the key is the whole file name, and no artist is
        // passed; --title and --artist are not read in batch mode.
        const SongMap map = SongAnalyzer::analyze(song, stem, std::nullopt, cacheFile);

        std::string numbersCell =
            format("%5.1f  %6.2f  %5.3f  ", map.bpm, map.bars.empty() ? 0.0 : map.bars.front(), map.barLength());
        // Three cells are filled in whatever the number of drops; missing ones become blanks so
        // that the later columns keep their place.
        for (std::size_t k = 0; k < 3; ++k) {
            std::string cell;
            if (k < map.drops.size()) {
                const Drop& d = map.drops[k];
                // B marks a build and G a gap, with a dash for each that is absent: a drop at 41.2
                // s scoring 0.87 with a build only reads "0:41.2 0.87 B-".
                cell = clock(d.time) + format(" %.2f ", d.score) + (d.build ? "B" : "-") + (d.gap ? "G" : "-");
            }
            numbersCell += (k ? " " : "") + column(cell, 17);
        }
        std::string opening = "-", free = "-";
        if (auto hit = map.openingDrop({5, 16})) opening = clock(hit->time) + format(" %.2f", hit->score);
        // Shows where to start the song and how far into the reel the drop then falls, such as
        // "0:33.2→8.0s" for a start at 33.2 and a drop at 41.2.
        if (auto p = map.bestStart(8, 24))
            free = clock(p->start) + "\u2192" + format("%.1f", p->drop.time - p->start) + "s";
        // The name is shown as its escapes before it is padded, so the columns line up.
        Log::print(column(text::printable(stem), 16) + " " + numbersCell + " " + column(opening, 12) + " " +
                   column(free, 18) + " " + format("%4.1f s", since(start)) + "\n");
        // Files are written song by song, after the row. An exception ends the whole batch, but
        // the rows and files of earlier songs remain.
        if (out) json::write(map, *out / (key + ".song.json"));
        if (png) SongPicture::draw(map, *png / (key + ".png"));
    }
}

}  // namespace tavo::SongCommand
