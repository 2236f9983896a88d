// `tavocut ig search`, `trending` and `fetch`: the platform's licensed audio catalogue.
#include "cli/ig_command.h"
#include "engine/model/json.h"

#include <cmath>
#include <cstdio>

#include "cli/args.h"
#include "cli/option_table.h"
#include "engine/ig/audio_catalogue.h"
#include "platform/media/media.h"
#include "platform/text/unicode_text.h"

namespace tavo::IGCommand {

namespace {

const OptionTable kSearchOptions{
    "ig search",
    "[WORDS…]",
    {{"type", OptionSpec::Kind::text, "TYPE", "music"}, {"json", OptionSpec::Kind::flag, "", ""}}};
const OptionTable kFetchOptions{"ig fetch", "AUDIO_ID", {{"out", OptionSpec::Kind::path, "FILE|FOLDER", ""}}};

// The client every catalogue command uses: the stored token, the configured Graph version.
GraphClient client() { return GraphClient(std::nullopt, GraphClient::graphVersion(), session()); }

}  // namespace

void search(const Args& args) {
    kSearchOptions.warn(args);
    std::string query;
    for (std::size_t i = 1; i < args.positional.size(); ++i) query += (i > 1 ? " " : "") + args.positional[i];
    const std::string kind = args.text("type").value_or("music");
    GraphClient ig = client();
    AudioCatalogue catalogue(ig);
    const bool trending = args.positional.at(0) == "trending" || query.empty();
    const AudioCatalogue::List answer = trending ? catalogue.trending(kind) : catalogue.search(query, kind);
    const std::vector<IGAudio>& found = answer.tracks;
    // Said beside the list, on standard error, so that --json output stays one document.
    if (answer.leftOut > 0)
        warn(std::to_string(answer.leftOut) + (answer.leftOut == 1 ? " track" : " tracks") +
             " left out: Instagram's answer for " + (answer.leftOut == 1 ? "it" : "them") + " could not be read");

    if (args.has("json")) {
        json::Value list = json::Value::array();
        for (const IGAudio& audio : found) list.push_back(toJson(audio));
        // Beyond ASCII as \u escapes: every control character, C1 ones too, stays a JSON escape
        // that the terminal neither obeys nor needs shown.
        print(list.dump(2, ' ', true, json::Value::error_handler_t::replace));
        return;
    }
    if (found.empty()) {
        print("Nothing found.");
        return;
    }
    // Catalogue texts are written by other users: shown, never obeyed by the terminal, and a line
    // break in one stays inside its row.
    std::size_t width = 0;
    for (const IGAudio& audio : found) width = std::max(width, text::graphemeCount(shown(audio.id)));
    for (const IGAudio& audio : found) {
        const std::string id = shown(audio.id);
        std::string line = id + std::string(width - text::graphemeCount(id), ' ');
        line += "  " + clock(audio.duration()) + "  " + shown(audio.title);
        if (audio.artist)
            line += " \u00b7 " + shown(*audio.artist);
        else if (audio.username)
            line += " \u00b7 @" + shown(*audio.username);
        if (audio.adsEligible == true) line += "  (ads ok)";
        print(line);
    }
}

void fetch(const Args& args) {
    kFetchOptions.warn(args);
    if (args.positional.size() < 2) throw CLIError("usage: tavocut ig fetch <audio_id> [--out file]");
    const auto out = args.flagURL("out");
    GraphClient ig = client();
    AudioCatalogue catalogue(ig);
    const IGAudio audio = catalogue.detail(args.positional[1]);
    std::optional<std::filesystem::path> destination = out;
    // A folder named with a trailing "/" stays a folder after the path is made absolute.
    if (out && !args.text("out")->empty() && args.text("out")->back() == '/') destination = *out / "";
    const std::filesystem::path file = catalogue.download(audio, destination);

    double measured = 0;
    try {
        measured = media::probe(file.string()).duration;
        if (!std::isfinite(measured)) measured = 0;
    } catch (const std::exception&) {
        measured = 0;
    }
    print(file.string());
    std::string line = "  " + shown(audio.title);
    if (audio.artist)
        line += " \u00b7 " + shown(*audio.artist);
    else if (audio.username)
        line += " \u00b7 " + shown(*audio.username);
    line += ", " + clock(measured);
    if (std::fabs(measured - audio.duration()) > 1)
        line += ": a preview clip of the " + clock(audio.duration()) + " track";
    print(line);
    print("  For local analysis and previews only. The posted reel never carries it: Instagram adds the song.");
}

}  // namespace tavo::IGCommand
