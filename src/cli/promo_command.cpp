#include "cli/promo_command.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include "cli/args.h"
#include "cli/option_table.h"
#include "cli/output_folder.h"
#include "cli/promo_events.h"
#include "engine/brain/brain.h"
#include "engine/corrector/corrector.h"
#include "engine/director/director.h"
#include "engine/model/brand.h"
#include "engine/model/json.h"
#include "engine/model/story.h"
#include "engine/promo/copy/promo_copywriter.h"
#include "engine/promo/promo_render.h"
#include "engine/solver/solver.h"
#include "engine/take/take_analyzer.h"
#include "platform/files/file_checks.h"
#include "platform/text/format.h"
#include "platform/text/unicode_text.h"

namespace tavo::PromoCommand {

namespace {

constexpr double kFps = 30;
constexpr double kThinning = 0.02;  // progress events come at least this far apart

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

std::vector<std::string> unique(const std::vector<std::string>& list) {
    std::vector<std::string> out;
    for (const std::string& s : list)
        if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    return out;
}

// A path option given bare would name the current folder, which nobody means.
std::optional<std::filesystem::path> pathOption(const Args& args, const std::string& name) {
    const auto value = args.text(name);
    if (!value) return std::nullopt;
    if (value->empty()) throw CLIError("missing value for --" + name);
    return args.flagURL(name);
}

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

void make(const Args& args, Events& events) {
    const std::filesystem::path video = args.url(0);
    // Every road ends in the movie's pictures: a missing or unusable movie fails before any work.
    files::checkInputKind(video);
    if (std::error_code missing; !std::filesystem::exists(video, missing))
        throw CLIError(video.string() + ": no such file");
    const std::filesystem::path out = pathOption(args, "out").value_or(defaultOut(video));
    const std::filesystem::path documents = documentsFolder(out);
    // A film that cannot be written there is known now, not after the analysis and the render,
    // and before any folder is made for it.
    const auto outputCheck = [](const auto& check, const std::filesystem::path& path) {
        try {
            check(path);
        } catch (const files::FileError& e) {
            throw CLIError(std::string("--out: ") + e.what());
        }
    };
    if (std::error_code ignored; std::filesystem::is_directory(out.parent_path(), ignored))
        outputCheck(files::checkOutput, out);
    // The folders this run makes go again when it ends in an error with nothing in them: a take
    // without speech leaves no empty hidden folder beside the films.
    OutputFolder::Made made;
    if (const std::error_code error = made.make(documents)) throw CLIError(documents.string() + ": " + error.message());
    outputCheck(files::checkOutputFolder, documents);
    outputCheck(files::checkOutput, out);
    OutputFolder::sweep(out.parent_path());
    OutputFolder::sweep(documents);

    std::optional<std::string> theme = args.text("theme");
    if (theme && text::trimBlanksAndTabs(*theme).empty()) theme.reset();

    events.send({{"event", "stage"}, {"stage", "listening"}});
    auto clock = std::chrono::steady_clock::now();
    std::vector<std::string> laps;
    const auto lap = [&](const char* label) {
        const auto now = std::chrono::steady_clock::now();
        laps.push_back(text::format("%s %.1fs", label, std::chrono::duration<double>(now - clock).count()));
        clock = now;
    };

    const std::map<std::string, Brand> brands = Brand::all();
    std::vector<std::string> names;
    for (const auto& [key, b] : brands) names.push_back(b.name);
    std::vector<std::string> extra = args.text("words") ? words(*args.text("words")) : std::vector<std::string>{};
    if (theme)
        for (std::string& term : Corrector::vocabulary(*theme)) extra.push_back(std::move(term));

    TakeMap take;
    if (const auto file = pathOption(args, "take")) {
        take = json::read<TakeMap>(*file);
    } else {
        std::vector<std::string> listen = extra;
        listen.insert(listen.end(), names.begin(), names.end());
        take = TakeAnalyzer::analyze(video, unique(listen));
    }
    if (take.phrases.empty()) throw CLIError("no speech in this take");

    Brand brand;
    const std::string brandValue = args.text("brand").value_or("auto");
    if (brandValue == "auto" || brandValue.empty()) {
        std::string transcript;
        for (const Word& w : take.words) transcript += (transcript.empty() ? "" : " ") + w.text;
        brand = Brand::detect(theme.value_or(""), transcript);
    } else if (const auto known = brands.find(brandValue); known != brands.end()) {
        brand = known->second;
    } else {
        brand = json::read<Brand>(expandPath(brandValue));
    }
    if (const auto look = args.text("look")) brand.look = *look;

    std::vector<std::string> vocabulary = extra;
    vocabulary.push_back(brand.name);
    vocabulary = unique(vocabulary);
    take = Corrector::soundAlikes(take, vocabulary);
    lap("listen");

    const Director::Range target = [&] {
        if (const auto given = args.text("seconds"))
            if (const auto range = seconds(*given)) return *range;
        return defaultRange(take);
    }();

    events.send({{"event", "stage"}, {"stage", "story"}});
    std::optional<Story> story;
    std::string brain = "on-device";
    if (const auto file = pathOption(args, "story")) {
        story = json::read<Story>(*file);
        brain = "story file";
    } else {
        const std::string choice = args.text("brain").value_or(events.on() ? "device" : "auto");
        if (choice == "claude" || (choice == "auto" && Brain::isAvailable())) {
            try {
                story = Brain::story(take, theme, brand, Brain::SecondsRange{target.lower, target.upper},
                                     args.text("model").value_or("sonnet"));
                brain = "claude";
            } catch (const Brain::Failure& e) {
                events.say("brain: " + std::string(e.what()) + "; falling back to the on-device model");
            }
        }
    }

    Plan plan;
    Edit edit;
    PromoCopy copy;
    if (story) {
        take = Corrector::apply(story->corrections, take);
        take = Corrector::trim(take, *story);
        plan = story->plan();
        edit = Solver::tighten(take, plan, kFps);
        copy = story->copy();
    } else {
        if (theme) take = Corrector::fix(take, *theme, vocabulary);
        plan = Director::story(take, target, theme);
        edit = Solver::tighten(take, plan, kFps);
        copy = PromoDirector::copy(take, plan, edit, brand, theme);
    }
    if (const auto title = args.text("title")) copy.headline = titleLines(*title);
    lap("direct");

    const std::string caption = captionText(plan);
    const std::string look = brand.look ? *brand.look : "aqua";
    const std::vector<std::string> flags = story && story->flags ? *story->flags : std::vector<std::string>{};
    events.send({{"event", "story"},
                 {"brain", brain},
                 {"brand", brand.name},
                 {"caption", caption},
                 {"flags", list(flags)},
                 {"headline", list(copy.headline)},
                 {"look", look},
                 {"title", plan.title}});

    // The chosen story is kept before the long render, so a render that fails loses none of it.
    made.keep();
    json::write(take, documents / "take.json");
    json::write(plan, documents / "plan.json");
    json::write(copy, documents / "copy.json");
    json::write(edit, documents / "edit.json");
    if (story) json::write(*story, documents / "story.json");

    events.send({{"event", "stage"}, {"stage", "rendering"}});
    if (Promo::chosenLook(brand) != Promo::lookName(brand))
        events.say("look: the " + Promo::lookName(brand) + " look cannot be drawn yet; drawing the " +
                   Promo::chosenLook(brand) + " look");
    std::optional<Promo::FaceOptions> face;
    if (const auto preset = args.text("face")) {
        const auto region = args.text("camera") ? camera(*args.text("camera")) : std::nullopt;
        face = Promo::FaceOptions::look(*preset, region);
    }
    double last = -1;
    const Promo::Output output = Promo::render(edit, take, video, copy, plan, brand, face, out, [&](double v) {
        if (v - last < kThinning) return;
        last = v;
        events.send({{"event", "progress"}, {"value", std::round(v * 1000) / 1000}});
    });
    lap("render");

    json::replaceFile(captionFile(out), caption);
    events.send({{"event", "done"},
                 {"caption", caption},
                 {"cover", output.cover.string()},
                 {"duration", text::format("%.1f", output.duration)},
                 {"video", output.video.string()}});

    events.say("plan (" + plan.model + "): " + plan.title + " \u00b7 brand " + brand.name + " \u00b7 look " + look);
    events.say("title card: " + joined(copy.headline, " / "));
    for (const Callout& c : copy.callouts)
        events.say("  \u25fc\ufe0e " + c.title + " \u2014 " + c.body + "  [" + c.symbol + "]");
    for (const std::string& f : flags) events.say("  \u2691 " + f);
    events.say(
        text::format("reel %.1f s (talk %.1f s) \u00b7 score %.0f BPM", output.duration, edit.duration, output.bpm));
    events.say("time: " + joined(laps, " \u00b7 "));
    events.say("  " + output.video.string());
}

}  // namespace

std::filesystem::path defaultOut(const std::filesystem::path& take) {
    return expandPath("out") / (take.stem().string() + " \u00b7 promo.mp4");
}

std::filesystem::path documentsFolder(const std::filesystem::path& film) {
    return film.parent_path() / ("." + film.stem().string());
}

std::filesystem::path captionFile(const std::filesystem::path& film) {
    return film.parent_path() / (film.stem().string() + ".caption.txt");
}

std::vector<std::string> words(const std::string& value) {
    std::vector<std::string> out;
    for (const std::string& piece : split(value, ','))
        if (std::string term = text::trimBlanksAndTabs(piece); !term.empty()) out.push_back(std::move(term));
    return out;
}

std::vector<std::string> titleLines(const std::string& value) {
    std::vector<std::string> out;
    for (const std::string& piece : split(value, '/'))
        if (std::string line = text::trimBlanksAndTabs(piece); !line.empty()) out.push_back(std::move(line));
    return out;
}

std::optional<Director::Range> seconds(const std::string& value) {
    std::vector<double> numbers;
    for (const std::string& piece : split(value, '-'))
        if (const auto n = parseDouble(piece); n && std::isfinite(*n)) numbers.push_back(*n);
    if (numbers.size() != 2 || numbers[0] > numbers[1] || numbers[0] < 0) return std::nullopt;
    return Director::Range{numbers[0], numbers[1]};
}

Director::Range defaultRange(const TakeMap& take) {
    double speech = 0;
    for (const Phrase& p : take.phrases) speech += p.end - p.start;
    return {std::min(std::max(0.3 * speech, 16.0), 40.0), std::min(std::max(0.42 * speech, 26.0), 55.0)};
}

std::optional<UnitRect> camera(const std::string& value) {
    std::vector<double> numbers;
    for (const std::string& piece : split(value, ','))
        if (const auto n = parseDouble(text::trimBlanksAndTabs(piece)); n && std::isfinite(*n)) numbers.push_back(*n);
    if (numbers.size() != 4) return std::nullopt;
    return UnitRect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

std::string captionText(const Plan& plan) {
    std::vector<std::string> tags;
    for (const std::string& tag : plan.hashtags) {
        const std::size_t bare = tag.find_first_not_of('#');
        if (bare != std::string::npos) tags.push_back("#" + tag.substr(bare));
    }
    std::vector<std::string> parts;
    if (!plan.caption.empty()) parts.push_back(plan.caption);
    if (!tags.empty()) parts.push_back(joined(tags, " "));
    return joined(parts, "\n\n");
}

void run(const std::vector<std::string>& arguments) {
    const Args args(arguments);
    Events events(args.has("jsonl"));
    try {
        kOptions.warn(args);
        make(args, events);
    } catch (const std::exception& e) {
        try {
            events.send({{"event", "error"}, {"message", std::string(e.what())}});
        } catch (const std::exception&) {
            // The reader is gone; the entry still reports the first error.
        }
        throw;
    }
}

}  // namespace tavo::PromoCommand
