/*
 * Gets a film's story from the external program in one exchange and checks what comes back.
 * `story` builds the prompt, `run` feeds it to the program inside a scratch folder, and `read`
 * picks the story out of the JSON that was printed. The prompt, the schema and the conversion in
 * `read` all describe the same story, so they have to change together. A missing program, an
 * exceeded limit or an unusable answer surfaces as a Failure, and process and document errors are
 * translated into it.
 */
#include "engine/brain/brain.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/director/assembly.h"
#include "engine/model/json.h"
#include "engine/model/switches.h"
#include "engine/model/symbol_names.h"
#include "platform/engine_events/engine_events.h"
#include "platform/folders/folders.h"
#include "platform/process/process.h"
#include "platform/tempfile/temporary_file.h"
#include "platform/text/format.h"

namespace tavo::Brain {
namespace {

// A private folder for the program to run in, removed with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (folders::tempFolder() / "tavocut-claude-XXXXXX").string();
        // Listed for the stop signals' clean-up, as the folder may hold the speaker's words.
        if (!TemporaryFile::createListedFolder(pattern)) {
            throw Failure("can't make a folder for claude in " + folders::tempFolder().string() + ": " +
                          std::strerror(errno));
        }
        // Taken only after the call has put the real name in place of the X's. If the call failed,
        // the constructor has already thrown, and no destructor runs for an object that was never
        // built.
        path_ = pattern;
    }
    // A copy would remove the same folder a second time, possibly while the program still works in
    // it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() { TemporaryFile::removeListedFolder(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Runs the program to its end and returns its output. `folder` is a local that outlives the
// process call, so the folder stays until the program is done and goes on a return as well as on a
// throw.
std::string run(const std::vector<std::string>& args, const std::string& input) {
    std::optional<std::string> program = executable();
    if (!program) throw Failure("the claude command isn't installed");
    ScratchFolder folder;
    const detail::Limits limits = detail::limits();

    process::Options options;
    options.executable = *program;
    options.arguments = args;
    options.input = input;
    options.workingDirectory = folder.path();
    // Keeps this variable out of the program's environment, so the program can't read it there.
    options.removeFromEnvironment = {"TAVO_IG_TOKEN"};
    options.outputLimit = limits.outputBytes;
    options.timeoutSeconds = limits.watchdogSeconds;
    options.graceSeconds = limits.graceSeconds;
    // A stop signal ends the writer with the rest of the run: the clean-up that removes its
    // folder terminates it first.
    options.listedForStop = true;

    process::Result result;
    try {
        result = process::run(options);
    } catch (const process::Error& e) {
        throw Failure(e.what());
    }
    // Checked before the signal: a run over its time is ended with SIGTERM and, after the grace
    // period, SIGKILL, so it may carry a signal too and would otherwise be reported as merely
    // stopped by one.
    if (result.timedOut) {
        throw Failure("claude took longer than " + text::format("%.0f", limits.watchdogSeconds) + " s");
    }
    if (result.outputTooLong) {
        throw Failure("claude wrote more than " + std::to_string(limits.outputBytes) + " bytes");
    }
    if (result.signal != 0) {
        // The description is null for a number the library doesn't know; the message then gives
        // the number alone.
        const char* name = ::sigdescr_np(result.signal);
        throw Failure("claude was stopped by signal " + std::to_string(result.signal) +
                      (name ? std::string(" (") + name + ")" : std::string()));
    }
    // The exit status is not examined: a failing program that still wrote a story counts.
    return std::move(result.output);
}

// Cuts the fraction off, so 45.9 becomes 45. The bound lies just below 2^63, about 9.22e18:
// converting a double beyond the range of long long is undefined behaviour, so such values are
// refused first, as are NaN and the infinities.
long long wholeSeconds(double value) {
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e18) {
        throw Failure("the speech length " + text::format("%g", value) + " s is not a usable number of seconds");
    }
    return static_cast<long long>(std::trunc(value));
}

const std::string kSystemPrompt = "You are a film editor. Answer only with the requested structured output.";

}  // namespace

namespace detail {
// Process-wide, read at each run: only tests change them.
Limits& limits() {
    static Limits l;
    return l;
}
}  // namespace detail

std::optional<std::string> executable() {
    // Nothing is remembered between calls, so a program installed or removed while the engine runs
    // is noticed at the next one.
    for (const std::filesystem::path& path : engine_events::storyWriterPlaces(folders::home())) {
        if (process::isExecutableFile(path.string())) return path.string();
    }
    return std::nullopt;
}

// The switch is tested first, which saves the search on disk. `story` does not test the switch
// itself, so a caller that wants it respected has to ask here.
bool isAvailable() {
    if (switches().deviceBrain) return false;
    return executable().has_value();
}

// All top-level properties are also listed as required, so a new field belongs in both places. The
// schema fixes types but hardly any sizes: only the headline has a count, one or two lines. The
// number of callouts, the word limits and the allowed symbols are asked for in the prompt alone,
// and of these `read` looks only at the symbols.
const std::string& schema() {
    static const std::string text =
        R"({"type":"object","required":["corrections","keep","trims","flags","payoff","headline","windowTitle","callouts","title","caption","hashtags"],)"
        "\n"
        R"( "properties":{)"
        "\n"
        R"(  "corrections":{"type":"array","items":{"type":"object","required":["heard","meant","phrase"],"properties":{"heard":{"type":"string"},"meant":{"type":"string"},"phrase":{"type":"integer"}}}},)"
        "\n"
        R"(  "keep":{"type":"array","items":{"type":"integer"}},)"
        "\n"
        R"(  "trims":{"type":"array","items":{"type":"object","required":["phrase","keep"],"properties":{"phrase":{"type":"integer"},"keep":{"type":"array","items":{"type":"string"}}}}},)"
        "\n"
        R"(  "flags":{"type":"array","items":{"type":"string"}},)"
        "\n"
        R"(  "payoff":{"type":"integer"},)"
        "\n"
        R"(  "headline":{"type":"array","items":{"type":"string"},"minItems":1,"maxItems":2},)"
        "\n"
        R"(  "windowTitle":{"type":"string"},)"
        "\n"
        R"(  "callouts":{"type":"array","items":{"type":"object","required":["phrase","title","body","symbol"],"properties":{"phrase":{"type":"integer"},"title":{"type":"string"},"body":{"type":"string"},"symbol":{"type":"string"}}}},)"
        "\n"
        R"(  "title":{"type":"string"},"caption":{"type":"string"},"hashtags":{"type":"array","items":{"type":"string"}}}})";
    return text;
}

// The prompt is absent here because it goes through standard input. A flag and its value are
// separate neighbouring elements, so nothing may be put between them. `read` depends on two of the
// flags: the JSON output format, and the schema, whose answer it expects under
// `structured_output`.
std::vector<std::string> arguments(const std::string& model) {
    return {"-p",
            "--model",
            model,
            "--output-format",
            "json",
            "--tools",
            "",
            "--strict-mcp-config",
            "--no-session-persistence",
            "--setting-sources",
            "",
            "--system-prompt",
            kSystemPrompt,
            "--effort",
            "low",
            "--json-schema",
            schema()};
}

std::string prompt(const TakeMap& take, const std::optional<std::string>& theme, const Brand& brand,
                   SecondsRange seconds) {
    // Done before the comparison below, because NaN compares false with everything and would slip
    // past it. That comparison uses the uncut values: 20.9 to 20.1 is refused although both become
    // 20.
    const long long lower = wholeSeconds(seconds.lower);
    const long long upper = wholeSeconds(seconds.upper);
    if (seconds.lower > seconds.upper) {
        throw Failure("the speech length runs backwards (" + text::format("%g", seconds.lower) + " to " +
                      text::format("%g", seconds.upper) + " s)");
    }

    std::string p =
        "You're the editor of a short, polished, premium promo film made from a creator's raw "
        "talking-to-camera take.\nThe film opens on a two-line title card, then plays the kept fragments in "
        "order inside a styled frame with karaoke captions, while small notifications mark each milestone, "
        "then ends on the brand's end card.\n\nBrand: ";
    p += brand.name + " \u2014 " + brand.tagline;
    p += "\nWhat the creator wants this video to be: ";
    p += theme ? *theme : std::string("a clear, compelling story of what they made");
    p += "\n\nThe transcript, fragment by fragment ([id] seconds: text). It is automatic, so names and numbers "
         "may be misheard.\n";
    for (const Phrase& phrase : take.phrases) {
        // The number in brackets is the phrase's own id, not its position, as the answer refers
        // back to phrases by it.
        p += "[" + std::to_string(phrase.id) + "] " + text::format("%.1f", phrase.end - phrase.start) + "s";
        // A phrase is marked when a reveal of strength 0.4 or more falls between 1.0 s before its
        // start and 0.5 s after its end. For a phrase from 10.0 to 12.0 s that means 9.0 to 12.5
        // s, both included. The windows of neighbouring phrases can overlap, so one reveal may
        // mark both.
        const bool reveals = std::any_of(take.events.begin(), take.events.end(), [&](const TakeEvent& e) {
            return e.kind == TakeEvent::Kind::reveal && e.strength >= 0.4 && e.time >= phrase.start - 1.0 &&
                   e.time <= phrase.end + 0.5;
        });
        if (reveals) p += " (screen changes)";
        p += ": " + phrase.text + "\n";
    }
    p += "\nWrite the story:\n- corrections: clear mishearings only (names, jargon, numbers), as heard \u2192 "
         "meant, with the fragment id.\n- keep: fragment ids in the order they play (normally the order said), ";
    p += std::to_string(lower) + "\u2013" + std::to_string(upper);
    p += " seconds of speech in total. Tell the whole arc: motivation, what they did, the result, the proof "
         "(numbers, reactions), and the call to action if there is one. Skip filler, false starts, repeats and "
         "fragments that trail off; joined fragments must read as whole thoughts.\n- trims: for kept fragments "
         "that start with a stumble or false start (\"Oh, that I decided\u2026\", \"I, um, I shared\u2026\"), "
         "contain a mid-sentence \"um\"/\"uh\", or trail into the next thought, list the pieces of that "
         "fragment to keep, in order, each copied exactly from the fragment's text (after your corrections). "
         "Trimming is how you make the cut clean.\n- flags: claims to leave out or double-check because they "
         "sound misspoken or technically implausible (a speed, price or number that can't be right). Never "
         "keep such a claim in the cut or in a note.\n- payoff: the id of the fragment with the result or "
         "proof.\n- headline: two short lines in the creator's own voice (first person: I, my), a tiny story: "
         "line one sets up the problem, line two lands the twist. E.g. \"My camera's app was bad.\" / \"So I "
         "wrote my own.\" Plain words, no jargon, no hype, no emoji.\n- windowTitle: \"";
    p += brand.name;
    p += " \u2014 <2 or 3 words>\".\n- callouts: 3 to 5 milestones, each on the fragment where it's said: title "
         "2\u20134 words in Title Case (a number when there is one), body one sentence of at most 7 words, "
         "symbol one of: ";
    std::string names;
    // The names come from the same table that `read` checks against, so a symbol added there is
    // both offered and accepted without a change here.
    for (const auto& [name, colours] : symbol_names::callouts()) {
        if (!names.empty()) names += ", ";
        names += name;
    }
    p += names;
    p += ".\n- title, caption (first person, under 150 characters, at most one emoji), hashtags (lowercase, no "
         "#, at most 5).";
    return p;
}

Story read(std::string_view output, const std::string& model, double seconds) {
    json::Value reply;
    try {
        reply = json::parse(output, "claude's answer");
    } catch (const DocumentError& e) {
        throw Failure(e.what());
    }
    if (!reply.is_array() && !reply.is_object()) {
        throw Failure("claude's answer is not a JSON array or object");
    }
    // These point into `reply`, which must stay unchanged while they are used. A single object is
    // treated as a list of one, so the search below serves both shapes.
    std::vector<const json::Value*> elements;
    if (reply.is_object()) {
        elements.push_back(&reply);
    } else {
        for (const auto& element : reply) {
            if (!element.is_object()) throw Failure("claude returned no result");
            elements.push_back(&element);
        }
    }
    // Reached with nothing only for an empty array, on which back() would be undefined.
    if (elements.empty()) throw Failure("claude returned no result");

    const json::Value* chosen = elements.back();
    // Searches from the end, so the last element typed "result" wins over earlier ones. Without
    // such an element the very last one stays chosen, whatever its type.
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
        auto type = (*it)->find("type");
        if (type != (*it)->end() && type->is_string() && *type == "result") {
            chosen = *it;
            break;
        }
    }
    const json::Value& result = *chosen;
    // Tested before the structured output, so that the program's own message is reported rather
    // than the mere lack of a story. Only a boolean true counts as an error.
    if (auto isError = result.find("is_error"); isError != result.end() && isError->is_boolean() && *isError) {
        auto text = result.find("result");
        throw Failure("claude: " +
                      (text != result.end() && text->is_string() ? text->get<std::string>() : std::string("error")));
    }
    auto structured = result.find("structured_output");
    if (structured == result.end()) throw Failure("claude returned no structured output");
    if (!structured->is_object()) throw Failure("claude's structured output is not a JSON object");

    Story story;
    try {
        story = json::fromText<Story>(structured->dump(), "claude's story");
    } catch (const DocumentError& e) {
        throw Failure(e.what());
    }
    // The schema admits any string as a symbol, so an unknown one is replaced instead of refused;
    // one odd name does not cost the whole story.
    for (Callout& callout : story.callouts) {
        if (symbol_names::callouts().count(callout.symbol) == 0) callout.symbol = "sparkles";
    }

    // The cost serves the log line alone, so its absence is no failure. A number is shown with
    // three decimals: 0.0456 becomes $0.046.
    std::string cost = "cost unknown";
    if (auto c = result.find("total_cost_usd"); c != result.end() && c->is_number()) {
        cost = text::format("$%.3f", c->get<double>());
    }
    Director::log("brain: claude " + model + " wrote the story in " + text::format("%.1f", seconds) + " s (" + cost +
                  ")");
    return story;
}

Story story(const TakeMap& take, const std::optional<std::string>& theme, const Brand& brand, SecondsRange seconds,
            const std::string& model) {
    // Built before the clock starts and before any process exists, so an unusable seconds range
    // fails without a run and the logged time covers the run alone.
    const std::string text = prompt(take, theme, brand, seconds);
    const auto start = std::chrono::steady_clock::now();
    const std::string output = run(arguments(model), text);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return read(output, model, elapsed);
}

}  // namespace tavo::Brain
