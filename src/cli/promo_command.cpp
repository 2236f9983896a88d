/*
 * Turns one talking movie into a promo film: it checks the paths, hears the take or reads a saved
 * one, chooses a story, saves the story's documents, renders, and writes the caption. Progress
 * goes through one Events object, as structured events and as plain lines. The public parsers
 * serve both the option table's checks and the request built from the options. An error anywhere
 * in this work unwinds to run, which reports it as an event and throws it on.
 */
#include "cli/promo_command.h"

#include <chrono>
#include <cmath>
#include <system_error>

#include "cli/args.h"
#include "cli/option_table.h"
#include "cli/output_folder.h"
#include "cli/promo_events.h"
#include "engine/model/brand.h"
#include "engine/model/json.h"
#include "engine/model/story.h"
#include "engine/promo/promo_render.h"
#include "engine/promo/promo_story.h"
#include "engine/take/take_analyzer.h"
#include "platform/engine_events/engine_events.h"
#include "platform/files/file_checks.h"
#include "platform/text/format.h"
#include "platform/text/unicode_text.h"

namespace tavo::PromoCommand {

namespace {

namespace wire = engine_events;

// Measured on the renderer's own progress value: after 0.10 is sent, 0.11 is dropped and 0.13 goes
// out.
constexpr double kThinning = 0.02;  // progress events come at least this far apart

// The fallback texts are only shown in warnings; "sonnet" is set again in storyRequest and must
// match. An empty --camera passes without a warning and later means no region, while an empty
// --seconds is warned about.
const OptionTable kOptions{"promo",
                           "MOVIE",
                           {{"out", OptionSpec::Kind::path, "FILE", ""},
                            {"take", OptionSpec::Kind::path, "TAKE.json", ""},
                            {"words", OptionSpec::Kind::text, "TERM,TERM", ""},
                            {"theme", OptionSpec::Kind::text, "TEXT", ""},
                            {"brand", OptionSpec::Kind::text, "auto|NAME|FILE", "auto"},
                            {"look", OptionSpec::Kind::text, "NAME", ""},
                            {"seconds", OptionSpec::Kind::text, "LOW-HIGH", "the default range",
                             [](const std::string& s) { return seconds(s).has_value(); }},
                            {"story", OptionSpec::Kind::path, "STORY.json", ""},
                            {"brain", OptionSpec::Kind::text, "claude|auto|device", ""},
                            {"model", OptionSpec::Kind::text, "NAME", "sonnet"},
                            {"title", OptionSpec::Kind::text, "LINE/LINE", ""},
                            {"face", OptionSpec::Kind::text, "natural|sculpted", ""},
                            {"camera", OptionSpec::Kind::text, "X,Y,W,H", "",
                             [](const std::string& s) { return s.empty() || camera(s).has_value(); }},
                            {"jsonl", OptionSpec::Kind::flag, "", ""}}};

// Empty pieces are dropped, so "a,,b," gives a and b, and an empty text gives an empty list. A
// piece of blanks is kept; callers for which it means nothing trim it themselves.
std::vector<std::string> split(const std::string& value, char at) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (;;) {
        const std::size_t to = value.find(at, from);
        std::string piece = value.substr(from, to == std::string::npos ? std::string::npos : to - from);
        if (!piece.empty()) pieces.push_back(std::move(piece));
        if (to == std::string::npos) return pieces;
        from = to + 1;
    }
}

// A path option given bare would name the current folder, which nobody means.
std::optional<std::filesystem::path> pathOption(const Args& args, const std::string& name) {
    const auto value = args.text(name);
    if (!value) return std::nullopt;
    // Thrown here because the option table's warn passes over path options without a word.
    if (value->empty()) throw CLIError("missing value for --" + name);
    return args.flagURL(name);
}

// Starts as an array, so an empty list is sent as [] and not as null.
json::Value list(const std::vector<std::string>& texts) {
    json::Value out = json::Value::array();
    for (const std::string& t : texts) out.push_back(t);
    return out;
}

std::string joined(const std::vector<std::string>& texts, const std::string& with) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? with : "") + texts[i];
    return out;
}

// What the options ask of the story. A blank theme is none; a brand that is not "auto" is a
// brand's name or else a brand file.
Promo::StoryRequest storyRequest(const Args& args, bool events) {
    Promo::StoryRequest request;
    request.theme = args.text("theme");
    if (request.theme && text::trimBlanksAndTabs(*request.theme).empty()) request.theme.reset();
    if (const auto given = args.text("words")) request.words = words(*given);
    // A bare --brand counts as auto and leaves both brand fields unset.
    if (const std::string brand = args.text("brand").value_or("auto"); brand != "auto" && !brand.empty()) {
        request.brand = brand;
        request.brandFile = expandPath(brand);
    }
    request.look = args.text("look");
    if (const auto given = args.text("seconds")) request.seconds = seconds(*given);
    // With events on (the app's runs) the story writer runs only when asked for.
    namespace Brain = engine_events::Brain;
    // Only the claude and automatic words are compared below; any other text selects the rules.
    const std::string writer = args.text("brain").value_or(events ? Brain::device : Brain::automatic);
    request.writer = writer == Brain::claude      ? Promo::StoryRequest::Writer::claude
                     : writer == Brain::automatic ? Promo::StoryRequest::Writer::claudeWhenInstalled
                                                  : Promo::StoryRequest::Writer::rules;
    request.model = args.text("model").value_or("sonnet");
    if (const auto title = args.text("title")) request.headline = titleLines(*title);
    return request;
}

void make(const Args& args, Events& events) {
    const std::filesystem::path video = args.url(0);
    // Every road ends in the movie's pictures: a missing or unusable movie fails before any work.
    files::checkInputKind(video);
    // The test is also true when the path cannot be examined, so an unreachable movie stops here
    // with the same message.
    if (std::error_code missing; !std::filesystem::exists(video, missing))
        throw CLIError(video.string() + ": no such file");
    // Without --out the film goes into the out folder under the movie's name. The documents folder
    // is derived from the film's path, so the two move together.
    const std::filesystem::path out = pathOption(args, "out").value_or(defaultOut(video));
    const std::filesystem::path documents = wire::documentsFolder(out);
    // A film that cannot be written there is known now, not after the analysis and the render,
    // and before any folder is made for it.
    const auto outputCheck = [](const auto& check, const std::filesystem::path& path) {
        // Rethrown as the command line's own error type, with the option in front so the user
        // knows which path to change.
        try {
            check(path);
        } catch (const files::FileError& e) {
            throw CLIError(std::string("--out: ") + e.what());
        }
    };
    // This early check needs the film's folder to be there. When it is not, the check after the
    // folders are made is the one that counts.
    if (std::error_code ignored; std::filesystem::is_directory(out.parent_path(), ignored))
        outputCheck(files::checkOutput, out);
    // The folders this run makes go again when it ends in an error with nothing in them: a take
    // without speech leaves no empty hidden folder beside the films.
    OutputFolder::Made made;
    if (const std::error_code error = made.make(documents)) throw CLIError(documents.string() + ": " + error.message());
    outputCheck(files::checkOutputFolder, documents);
    outputCheck(files::checkOutput, out);
    // Both folders are swept, since a killed run may have left a half-written film in one and
    // documents in the other. This waits until the checks have passed.
    OutputFolder::sweep(out.parent_path());
    OutputFolder::sweep(documents);

    Promo::StoryRequest request = storyRequest(args, events.on());

    events.send({{wire::Field::event, wire::Event::stage}, {wire::Field::stage, wire::Stage::listening}});
    auto clock = std::chrono::steady_clock::now();
    std::vector<std::string> laps;
    // One clock reading ends a lap and starts the next, so no time falls between them.
    const auto lap = [&](const char* label) {
        const auto now = std::chrono::steady_clock::now();
        laps.push_back(text::format("%s %.1fs", label, std::chrono::duration<double>(now - clock).count()));
        clock = now;
    };

    const std::optional<std::filesystem::path> takeFile = pathOption(args, "take");
    // A saved take replaces the analysis, but the movie is still needed for its pictures. The
    // request is built before this because its listening terms go into the analysis.
    Promo::HeardTake heard = Promo::hear(
        takeFile ? json::read<TakeMap>(*takeFile) : TakeAnalyzer::analyze(video, Promo::listeningTerms(request)),
        request);
    // Copied now, because heard is moved into the choice of story below and must not be read after
    // that.
    const Brand brand = heard.brand;
    lap("listen");

    events.send({{wire::Field::event, wire::Event::stage}, {wire::Field::stage, wire::Stage::story}});
    request.storyFile = pathOption(args, "story");
    // The names below are references into chosen, which therefore has to live until the end of the
    // run. From here on the take is the one chosen holds, not the one first heard.
    const Promo::ChosenStory chosen = Promo::choose(std::move(heard), request);
    // A failed writer does not end the run: chosen already holds a story to go on with, and the
    // failure is only told.
    if (chosen.writerFailure) events.say("brain: " + *chosen.writerFailure + "; falling back to the on-device model");
    const TakeMap& take = chosen.take;
    const Plan& plan = chosen.plan;
    const Edit& edit = chosen.edit;
    const PromoCopy& copy = chosen.copy;
    const std::optional<Story>& story = chosen.story;
    lap("direct");

    const std::string& caption = chosen.caption;
    // An author that is neither claude nor a story file is reported as the on-device writer.
    const char* brain = chosen.author == Promo::ChosenStory::Author::claude      ? wire::Writer::claude
                        : chosen.author == Promo::ChosenStory::Author::storyFile ? wire::Writer::storyFile
                                                                                 : wire::Writer::onDevice;
    const std::string look = brand.look ? *brand.look : "aqua";
    // A missing story and a story without flags both give an empty list, so the event below
    // carries its flags field either way.
    const std::vector<std::string> flags = story && story->flags ? *story->flags : std::vector<std::string>{};
    events.send({{wire::Field::event, wire::Event::story},
                 {wire::Field::brain, brain},
                 {wire::Field::brand, brand.name},
                 {wire::Field::caption, caption},
                 {wire::Field::flags, list(flags)},
                 {wire::Field::headline, list(copy.headline)},
                 {wire::Field::look, look},
                 {wire::Field::title, plan.title}});

    // The chosen story is kept before the long render, so a render that fails loses none of it.
    made.keep();
    // These come from chosen, so the files describe the very take, plan, copy and edit that are
    // handed to the renderer.
    json::write(take, documents / "take.json");
    json::write(plan, documents / "plan.json");
    json::write(copy, documents / "copy.json");
    json::write(edit, documents / "edit.json");
    if (story) json::write(*story, documents / "story.json");

    events.send({{wire::Field::event, wire::Event::stage}, {wire::Field::stage, wire::Stage::rendering}});
    // The look asked for and the look that can be drawn may differ. The run goes on with the
    // second and says so, since the story event has already named the brand's look.
    if (Promo::chosenLook(brand) != Promo::lookName(brand))
        events.say("look: the " + Promo::lookName(brand) + " look cannot be drawn yet; drawing the " +
                   Promo::chosenLook(brand) + " look");
    // Stays empty without --face, and --camera is then not read at all. A camera text that does
    // not parse leaves the region absent while the face preset still applies.
    std::optional<Promo::FaceOptions> face;
    if (const auto preset = args.text("face")) {
        const auto region = args.text("camera") ? camera(*args.text("camera")) : std::nullopt;
        face = Promo::FaceOptions::look(*preset, region);
    }
    // Starts below zero so that a first value of 0 is sent: 0 minus -1 is well over the step.
    double last = -1;
    const Promo::Output output = Promo::render(edit, take, video, copy, plan, brand, face, out, [&](double v) {
        // The last value can be dropped too, for instance 1.0 after 0.99, so a reader must take
        // the done event, not a full progress value, as the end.
        if (v - last < kThinning) return;
        last = v;
        // Rounded to thousandths, so 0.123456 is sent as 0.123.
        events.send({{wire::Field::event, wire::Event::progress}, {wire::Field::value, std::round(v * 1000) / 1000}});
    });
    lap("render");

    // Written before the done event, so a reader that acts on the event finds the caption file in
    // place.
    json::replaceFile(wire::captionFile(out), caption);
    events.send({{wire::Field::event, wire::Event::done},
                 {wire::Field::caption, caption},
                 {wire::Field::cover, output.cover.string()},
                 {wire::Field::duration, text::format("%.1f", output.duration)},
                 {wire::Field::video, output.video.string()}});

    events.say("plan (" + plan.model + "): " + plan.title + " \u00b7 brand " + brand.name + " \u00b7 look " + look);
    events.say("title card: " + joined(copy.headline, " / "));
    for (const Callout& c : copy.callouts)
        events.say("  \u25fc\ufe0e " + c.title + " \u2014 " + c.body + "  [" + c.symbol + "]");
    for (const std::string& f : flags) events.say("  \u2691 " + f);
    // The first length is that of the rendered film and the second that of the edited talk inside
    // it.
    events.say(
        text::format("reel %.1f s (talk %.1f s) \u00b7 score %.0f BPM", output.duration, edit.duration, output.bpm));
    events.say("time: " + joined(laps, " \u00b7 "));
    events.say("  " + output.video.string());
}

}  // namespace

// The movie clip.mov gives "clip · promo.mp4" in the out folder.
std::filesystem::path defaultOut(const std::filesystem::path& take) {
    return expandPath("out") / (take.stem().string() + " \u00b7 promo.mp4");
}

// Terms keep their order and repeats: " tax , ,VAT" gives "tax" and "VAT", as the blank piece is
// empty once trimmed.
std::vector<std::string> words(const std::string& value) {
    std::vector<std::string> out;
    for (const std::string& piece : split(value, ','))
        if (std::string term = text::trimBlanksAndTabs(piece); !term.empty()) out.push_back(std::move(term));
    return out;
}

// The slash is the line break here, so "Less tax / More time" gives two lines without the blanks
// around the slash, and a line cannot itself contain one.
std::vector<std::string> titleLines(const std::string& value) {
    std::vector<std::string> out;
    for (const std::string& piece : split(value, '/'))
        if (std::string line = text::trimBlanksAndTabs(piece); !line.empty()) out.push_back(std::move(line));
    return out;
}

// Exactly two finite numbers in order are needed: "15-20" gives 15 to 20 and "20-20" is allowed,
// while "20-15" or "20" alone gives nothing.
std::optional<Director::Range> seconds(const std::string& value) {
    std::vector<double> numbers;
    for (const std::string& piece : split(value, '-'))
        if (const auto n = parseDouble(piece); n && std::isfinite(*n)) numbers.push_back(*n);
    if (numbers.size() != 2 || numbers[0] > numbers[1] || numbers[0] < 0) return std::nullopt;
    return Director::Range{numbers[0], numbers[1]};
}

// Needs exactly four finite numbers, taken in the order x, y, width, height. Blanks around them
// are trimmed, so "0.1, 0.2, 0.3, 0.4" is read the same as without them.
std::optional<UnitRect> camera(const std::string& value) {
    std::vector<double> numbers;
    for (const std::string& piece : split(value, ','))
        if (const auto n = parseDouble(text::trimBlanksAndTabs(piece)); n && std::isfinite(*n)) numbers.push_back(*n);
    if (numbers.size() != 4) return std::nullopt;
    return UnitRect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

void run(const std::vector<std::string>& arguments) {
    const Args args(arguments);
    // Made outside the try block, so the handler can still send the error through it.
    Events events(args.has("jsonl"));
    try {
        kOptions.warn(args);
        make(args, events);
    } catch (const std::exception& e) {
        // Sending can fail as well. This inner try keeps such a failure from taking the place of
        // the error being reported.
        try {
            // The app decides on the reason; the message is the engine's own sentence.
            const char* reason =
                dynamic_cast<const Promo::NoSpeech*>(&e) ? wire::Reason::noSpeech : wire::Reason::other;
            events.send({{wire::Field::event, wire::Event::error},
                         {wire::Field::message, std::string(e.what())},
                         {wire::Field::reason, reason}});
        } catch (const std::exception&) {
            // The reader is gone; the entry still reports the first error.
        }
        // The inner handler has ended by now, so this throws the first error on with its own type,
        // for the caller to turn into an exit status.
        throw;
    }
}

}  // namespace tavo::PromoCommand
