/*
 * Runs one analysis of a movie from the command line and reports it as text. The arguments are
 * read first, the `words` option is cut into terms for the analyzer, and the resulting take map
 * then feeds both the printed summary and the optional JSON file. Progress lines come out indented
 * while the analysis runs; the summary is built whole and printed after it.
 */
#include "cli/take_command.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "cli/args.h"
#include "cli/file_options.h"
#include "cli/option_table.h"
#include "engine/model/json.h"
#include "engine/take/take_analyzer.h"
#include "platform/log/log.h"
#include "platform/text/format.h"
#include "platform/text/unicode_text.h"

namespace tavo::TakeCommand {
namespace {

// Whole lines in one write, so that progress lines sent from several threads never mix.
void print(const std::string& text) { Log::print(text); }

}  // namespace

std::vector<std::string> vocabulary(const std::string& option) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from <= option.size()) {
        // Without a further comma `find` gives npos, which min turns into the text's length, so
        // the last piece ends there and the next start, length + 1, ends the loop.
        const std::size_t comma = std::min(option.find(',', from), option.size());
        const std::string piece = option.substr(from, comma - from);
        from = comma + 1;
        if (piece.empty()) continue;
        const std::size_t b = piece.find_first_not_of(" \t");
        out.push_back(b == std::string::npos ? "" : piece.substr(b, piece.find_last_not_of(" \t") - b + 1));
    }
    return out;
}

std::string eventCounts(const std::vector<TakeEvent>& events) {
    std::map<std::string, int> counts;
    for (const TakeEvent& e : events) ++counts[name(e.kind)];
    std::vector<std::string> texts;
    for (const auto& [kind, n] : counts) texts.push_back(std::to_string(n) + " " + kind);
    // The map orders by kind, but the finished texts are sorted by their characters, count first:
    // 10 of one kind come before 2 of another, as "1" sorts before "2".
    std::sort(texts.begin(), texts.end());
    std::string joined;
    for (const auto& t : texts) joined += (joined.empty() ? "" : ", ") + t;
    return joined;
}

namespace {

const OptionTable kOptions{
    "take",
    "MOVIE",
    {{"words", OptionSpec::Kind::text, "WORD,WORD,…", ""}, {"out", OptionSpec::Kind::path, "FILE", ""}}};

}  // namespace

void run(const std::vector<std::string>& arguments) {
    const Args args(arguments);
    kOptions.warn(args);
    const std::filesystem::path movie = args.url(0);
    const auto to = FileOptions::output(args, "out");
    const auto started = std::chrono::steady_clock::now();
    const std::vector<std::string> words =
        args.text("words") ? vocabulary(*args.text("words")) : std::vector<std::string>{};

    const TakeMap take =
        TakeAnalyzer::analyze(movie, words, [](const std::string& line) { print("  " + line + "\n"); });

    // The steady clock is not moved by changes of the system time. The measurement ends here,
    // before the summary is formatted or a file is written.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::string out = text::format(
        "%s  %.1f s \u00b7 %lld\u00d7%lld @ %.0f fps \u00b7 %zu words \u00b7 %zu phrases \u00b7 %zu events \u00b7 %.1f "
        "s\n",
        text::printable(movie.filename().string()).c_str(), take.duration, static_cast<long long>(take.width),
        static_cast<long long>(take.height), take.fps, take.words.size(), take.phrases.size(), take.events.size(),
        seconds);
    for (const Phrase& p : take.phrases) {
        out += text::format("  %2lld  %6.2f\u2013%6.2f  %s\n", static_cast<long long>(p.id), p.start, p.end,
                            p.text.c_str());
    }
    const std::string events = eventCounts(take.events);
    if (!events.empty()) out += "  events: " + events + "\n";
    print(out);

    // Comes last, so the summary is already out if writing the map fails.
    if (to) json::write(take, *to);
}

}  // namespace tavo::TakeCommand
