/*
 * Gives the film its words by one of two routes. copy narrows the take to the phrases the edit
 * keeps, then modelCopy prompts the model with them, parses the reply into a Draft and passes its
 * notes and fixes through callouts and checkedFixes. An unavailable model, a thrown std::exception
 * or an empty title line leads to heuristic, which works from the same phrases. Both routes
 * shorten card bodies with shortBody and compare words by the keys that Director::norm returns.
 */
#include "engine/promo/copy/promo_copywriter.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>

#include "engine/director/assembly.h"
#include "engine/director/script.h"
#include "engine/model/switches.h"
#include "engine/model/symbol_names.h"
#include "engine/promo/promo_failure.h"
#include "platform/text/format.h"
#include "platform/text/unicode_text.h"

namespace tavo::PromoDirector {

namespace {

using Type = AnswerSchema::Type;

const char* const kInstructions[] = {
    "You write the on-screen words for a polished 30-second product-style video in which a creator talks to camera.",
    "It opens on a clean title card with two short lines, then the creator's clip plays in a desktop window while "
    "small "
    "notifications pop up naming each point as it's said. Be concrete and plain, like the best product copy: no hype "
    "words, no emoji, no exclamation marks, no quotes. Use the creator's own ideas.",
    "A great title card is a tiny story in two lines: the first sets up the problem in plain words, the second lands "
    "the twist or what the creator did. Examples: \"Your screen recordings\" / \"look tiny on a phone.\" \u2014 \"My "
    "camera's app was bad.\" / \"So I wrote my own.\" \u2014 \"I hated editing reels.\" / \"So my recorder does "
    "it.\" Never list features, never use jargon.",
    "Notifications mark the milestones of the story as the creator reaches them: what they did, what it made "
    "possible, and the numbers. Titles are 2 to 4 words, Title Case, concrete (a number when there is one); the line "
    "under them is one short sentence of at most 7 words. Good: \"Own USB Driver\" / \"Full control, straight from "
    "the Mac.\" Bad: \"Values Changing\" / \"I saw data shifts.\"",
    "The lines come from automatic transcription, so a few words may be misheard. List only clear mistakes, where "
    "the heard word makes no sense in context, with the word that was obviously meant.",
};

// The icon names in the order the model is offered them.
const std::vector<std::string>& iconChoices() {
    // callouts checks the model's choice against symbol_names::callouts(), not against this list,
    // so a name added here has to be in that table too or its cards show "sparkles" instead.
    static const std::vector<std::string> names{"iphone",
                                                "rectangle.portrait.fill",
                                                "rectangle.split.1x2.fill",
                                                "checkmark",
                                                "cursorarrow.motionlines",
                                                "sparkles",
                                                "bolt.fill",
                                                "eye.fill",
                                                "wand.and.stars",
                                                "clock.fill",
                                                "camera.fill",
                                                "mic.fill",
                                                "text.bubble.fill",
                                                "play.rectangle.fill",
                                                "hammer.fill",
                                                "chart.line.uptrend.xyaxis",
                                                "lock.fill",
                                                "heart.fill",
                                                "star.fill",
                                                "laptopcomputer"};
    return names;
}

// A missing or mistyped list throws instead of counting as empty, which makes copy fall back to
// the heuristic. An array with no items passes. The is_object test comes first so that the name is
// looked up only in an object.
const Answer& objectList(const Answer& content, const std::string& name) {
    if (!content.is_object() || !content.contains(name) || !content.at(name).is_array())
        throw Promo::Failure("the generated content has no list \"" + name + "\"");
    return content.at(name);
}

// White space, straight and curly double quotes and the exclamation mark: what the model wraps
// its lines in against its instructions.
std::string copyTrim(const std::string& text) {
    return text::trimIf(text, [](char32_t c) {
        return text::isWhiteSpace(c) || c == U'"' || c == U'\u201C' || c == U'\u201D' || c == U'!';
    });
}

// Cleans the replacement word of a fix. Its outer punctuation must go because Script::fix puts the
// spoken word's own punctuation back around it, and a stop kept here would show twice.
std::string trimSpaceAndPunctuation(const std::string& text) {
    return text::trimIf(text, [](char32_t c) { return text::isWhiteSpace(c) || text::isPunctuation(c); });
}

// Every word's first letter upper case and the rest lower case.
std::string titleCase(const std::string& text) {
    // Lowering first flattens inner capitals, so "USB driver" becomes "Usb Driver". Splitting and
    // rejoining also turns the gaps between words into single spaces.
    std::vector<std::string> words = text::splitBlanks(text);
    for (std::string& w : words) w = text::upperFirst(text::lower(w));
    return text::join(words, " ");
}

bool heuristicAsked() { return switches().heuristicDirector; }

// Turns the model's notes into at most one card per kept line. A note is dropped when its line id
// is not among the lines given to the model, when an earlier note already used that line, or when
// its title is empty.
std::vector<Callout> callouts(const std::vector<Note>& notes, const std::vector<Phrase>& lines) {
    std::set<std::int64_t> valid, used;
    for (const Phrase& p : lines) valid.insert(p.id);
    std::vector<Callout> out;
    for (const Note& note : notes) {
        if (!valid.count(note.line)) continue;
        // The line is spent even when its note is then dropped for an empty title.
        if (!used.insert(note.line).second) continue;
        if (note.title.empty()) continue;
        // An unknown icon costs the card its picture choice but not its place.
        const bool known = symbol_names::callouts().count(note.icon) > 0;
        out.push_back(
            {note.line, copyTrim(note.title), shortBody(copyTrim(note.body)), known ? note.icon : "sparkles"});
    }
    // The model may answer out of order. Script places notes one after another, each after the end
    // of the one before, so the cards must be sorted by phrase id first.
    std::stable_sort(out.begin(), out.end(), [](const Callout& a, const Callout& b) { return a.phrase < b.phrase; });
    return out;
}

// Keeps the fixes that look like real mishearings, keyed by the normalised heard word, which is
// how Script::fix looks them up. The line id serves only to check the fix: the map carries no
// line, so a fix applies wherever the word is spoken in the film. When two fixes share a heard
// word, the later one wins.
std::map<std::string, std::string> checkedFixes(const std::vector<Fix>& fixes, const std::vector<Phrase>& lines) {
    std::map<std::string, std::string> out;
    for (const Fix& fix : fixes) {
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const Phrase& p) { return p.id == fix.line; });
        if (line == lines.end()) continue;
        const std::string heard = Director::norm(fix.heard);
        const std::string meant = trimSpaceAndPunctuation(fix.meant);
        const std::string meantKey = Director::norm(meant);
        const std::u32string meantScalars = text::scalars(meant);
        const bool oneWord =
            std::none_of(meantScalars.begin(), meantScalars.end(), [](char32_t c) { return text::isWhiteSpace(c); });
        // Limits a fix to a small change of one word: the keys must differ, by a distance of at
        // most 2. The last test refuses a meant word found inside the heard one, so "servers" to
        // "server" is dropped while "server" to "servers" gets past it. It also stops a meant word
        // whose key is empty, since an empty string is found in every string.
        if (heard.empty() || meant.empty() || !oneWord || meantKey == heard || text::distance(heard, meantKey) >= 3 ||
            heard.find(meantKey) != std::string::npos)
            continue;
        // The model may name a word that its line does not contain. The fix counts only if one
        // blank-separated piece of that line has the same key.
        const std::vector<std::string> pieces = text::splitBlanks(line->text);
        if (std::any_of(pieces.begin(), pieces.end(), [&](const std::string& w) { return Director::norm(w) == heard; }))
            out[heard] = meant;
    }
    if (!out.empty()) {
        std::vector<std::string> pairs;
        for (const auto& [heard, meant] : out) pairs.push_back("\"" + heard + "\": \"" + meant + "\"");
        Director::log("promo copy: transcription fixes [" + text::join(pairs, ", ") + "]");
    }
    return out;
}

// The model's copy, or none when its answer has no title line; throws what the session throws.
std::optional<PromoCopy> modelCopy(const std::vector<Phrase>& lines, const Plan& plan, const Brand& brand,
                                   const std::optional<std::string>& theme, LanguageModel& model) {
    // Each line carries its id, as in "12: text", because notes and fixes point back to lines by
    // id and are checked against these same lines.
    std::vector<std::string> byId;
    for (const Phrase& p : lines) byId.push_back(std::to_string(p.id) + ": " + p.text);
    std::string prompt = "Brand: " + brand.name + " \u2014 " + brand.tagline + "\nWhat the video says: " + plan.title;
    if (theme) prompt += "\nWhat the creator wants it to be: " + *theme;
    prompt += "\n\nThe lines, by id:\n" + text::join(byId, "\n");

    std::vector<std::string> instructions(std::begin(kInstructions), std::end(kInstructions));
    // The standing rules go into the session and this film's data into the prompt, so nothing in
    // the instructions depends on the take.
    const std::unique_ptr<ModelSession> session = model.session(text::join(instructions, "\n"));
    const auto started = std::chrono::steady_clock::now();
    const Draft draft(session->respond(prompt, Draft::answerSchema(), true, AnswerOptions{}));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    Director::log(text::format("promo copy in %.1f s: \"%s / %s\", %d notes", seconds, draft.top.c_str(),
                               draft.bottom.c_str(), static_cast<int>(draft.notes.size())));

    std::vector<Callout> cards = callouts(draft.notes, lines);
    // Without a first line the title has no set-up, so the whole draft is given up, notes
    // included. An empty second line is accepted and leaves a headline of one line.
    if (draft.top.empty()) return std::nullopt;
    PromoCopy copy;
    // A line that trims to nothing is left out, so no blank row reaches the card. Script gives a
    // shorter title time to a headline with no lines.
    for (const std::string& line : {draft.top, draft.bottom})
        if (std::string t = copyTrim(line); !t.empty()) copy.headline.push_back(t);
    copy.windowTitle = copyTrim(draft.window);
    copy.callouts = std::move(cards);
    copy.fixes = checkedFixes(draft.fixes, lines);
    // Tells which route wrote the copy; heuristic sets its own value here.
    copy.model = "foundation-models";
    return copy;
}

}  // namespace

// Built on the first call and shared afterwards. The field names must match the keys that the
// constructor reads and toAnswer writes, so a renamed field has to change in all three places.
const AnswerSchema& Note::answerSchema() {
    static const AnswerSchema schema{
        "Note",
        {
            {"line", "Id of the line where this point is said.", Type::integer, std::nullopt, {}, std::nullopt, {}},
            {"title", "The point in 2 to 4 words, title case.", Type::string, std::nullopt, {}, std::nullopt, {}},
            {"body",
             "At most 7 words that explain it, sentence case, ending with a period.",
             Type::string,
             std::nullopt,
             {},
             std::nullopt,
             {}},
            {"icon", "The icon that fits best.", Type::string, std::nullopt, {}, std::nullopt, iconChoices()},
        }};
    return schema;
}

Note::Note(const Answer& c)
    : line(answerInteger(c, "line")),
      title(answerString(c, "title")),
      body(answerString(c, "body")),
      icon(answerString(c, "icon")) {}

// Writes the keys the constructor reads, so a note put through toAnswer and back keeps its values.
Answer Note::toAnswer() const {
    Answer c = Answer::object();
    c["line"] = line;
    c["title"] = title;
    c["body"] = body;
    c["icon"] = icon;
    return c;
}

const AnswerSchema& Fix::answerSchema() {
    static const AnswerSchema schema{
        "Fix",
        {
            {"line", "Id of the line with the mistake.", Type::integer, std::nullopt, {}, std::nullopt, {}},
            {"heard", "The single word as transcribed.", Type::string, std::nullopt, {}, std::nullopt, {}},
            {"meant", "The single word that was obviously meant.", Type::string, std::nullopt, {}, std::nullopt, {}},
        }};
    return schema;
}

Fix::Fix(const Answer& c)
    : line(answerInteger(c, "line")), heard(answerString(c, "heard")), meant(answerString(c, "meant")) {}

Answer Fix::toAnswer() const {
    Answer c = Answer::object();
    c["line"] = line;
    c["heard"] = heard;
    c["meant"] = meant;
    return c;
}

// The two list fields take their item fields from Note and Fix, so a change to either schema also
// changes what is asked for here. The list sizes are guidance to the model: the constructor takes
// however many items arrive.
const AnswerSchema& Draft::answerSchema() {
    static const AnswerSchema schema{
        "Draft",
        {
            {"top",
             "Title card line one: the problem or the bold claim, 2 to 5 words.",
             Type::string,
             std::nullopt,
             {},
             std::nullopt,
             {}},
            {"bottom",
             "Title card line two: 2 to 6 words that finish the thought.",
             Type::string,
             std::nullopt,
             {},
             std::nullopt,
             {}},
            {"window",
             "A desktop window title in the form 'Product \u2014 Feature', 2 to 6 words.",
             Type::string,
             std::nullopt,
             {},
             std::nullopt,
             {}},
            {"notes",
             "One notification per key point, in the order the points are said, never on the first line.",
             Type::objectList,
             4,
             Note::answerSchema().properties,
             3,
             {}},
            {"fixes",
             "Clear transcription mistakes only; usually none.",
             Type::objectList,
             4,
             Fix::answerSchema().properties,
             std::nullopt,
             {}},
        }};
    return schema;
}

Draft::Draft(const Answer& c)
    : top(answerString(c, "top")), bottom(answerString(c, "bottom")), window(answerString(c, "window")) {
    // Each item is parsed by its own constructor, and one that throws ends the whole Draft. A
    // single malformed note therefore sends copy to the heuristic.
    for (const Answer& n : objectList(c, "notes")) notes.emplace_back(n);
    for (const Answer& f : objectList(c, "fixes")) fixes.emplace_back(f);
}

Answer Draft::toAnswer() const {
    Answer c = Answer::object();
    c["top"] = top;
    c["bottom"] = bottom;
    c["window"] = window;
    c["notes"] = Answer::array();
    for (const Note& n : notes) c["notes"].push_back(n.toAnswer());
    c["fixes"] = Answer::array();
    for (const Fix& f : fixes) c["fixes"].push_back(f.toAnswer());
    return c;
}

// A phrase must fit inside one clip; one split over two clips is left out even if both halves are
// heard. With a clip from 2.00 to 5.00 s, a phrase from 1.995 to 5.008 s is kept and one starting
// at 1.98 s is not. The result follows the order of take.phrases.
std::vector<Phrase> keptLines(const TakeMap& take, const Edit& edit) {
    std::vector<Phrase> lines;
    for (const Phrase& p : take.phrases) {
        const bool kept = std::any_of(edit.voice.begin(), edit.voice.end(), [&](const Clip& c) {
            return c.src.start <= p.start + 0.01 && c.src.end + 0.01 >= p.end;
        });
        if (kept) lines.push_back(p);
    }
    return lines;
}

PromoCopy copy(const TakeMap& take, const Plan& plan, const Edit& edit, const Brand& brand,
               const std::optional<std::string>& theme, LanguageModel& model) {
    const std::vector<Phrase> lines = keptLines(take, edit);
    // Checked before any session is opened, so the heuristic route sends no request.
    if (!model.availability().available || heuristicAsked()) return heuristic(lines, plan, brand);
    try {
        // An empty result and a caught exception both run on to the last return. The log line is
        // written only for the exception.
        if (std::optional<PromoCopy> written = modelCopy(lines, plan, brand, theme, model)) return *written;
    } catch (const std::exception& e) {
        Director::log(std::string("promo copy: model failed (") + e.what() + "); using the heuristic");
    }
    return heuristic(lines, plan, brand);
}

// Needs nothing but its arguments, so it can stand in whenever the model cannot answer.
PromoCopy heuristic(const std::vector<Phrase>& lines, const Plan& plan, const Brand& brand) {
    PromoCopy copy;
    // A hook that is set wins over the title even when it is blank, and then there is no headline.
    const std::vector<std::string> words = text::splitBlanks(plan.onScreenHook ? *plan.onScreenHook : plan.title);
    // No words make no title card rather than a blank one.
    if (!words.empty() && words.size() <= 3) {
        copy.headline.push_back(text::join(words, " "));
    } else if (words.size() >= 4) {
        // Rounds up, so an odd word goes to the first line: five words split into three and two.
        const auto half = static_cast<std::ptrdiff_t>((words.size() + 1) / 2);
        copy.headline.push_back(text::join({words.begin(), words.begin() + half}, " "));
        copy.headline.push_back(text::join({words.begin() + half, words.end()}, " "));
    }

    // Words whose key is empty are left out, because an empty key would match any spoken piece
    // that also normalises to nothing, such as a lone dash.
    std::set<std::string> emphasis;
    for (const std::string& w : plan.emphasis)
        if (std::string key = Director::norm(w); !key.empty()) emphasis.insert(key);
    for (const Phrase& line : lines) {
        if (copy.callouts.size() == 4) break;
        const std::vector<std::string> pieces = text::splitBlanks(line.text);
        // The first emphasis word in the line becomes the card's title. Further ones in the same
        // line add no card, which keeps one card per phrase as on the model's route.
        const auto said = std::find_if(pieces.begin(), pieces.end(),
                                       [&](const std::string& w) { return emphasis.count(Director::norm(w)) > 0; });
        if (said == pieces.end()) continue;
        copy.callouts.push_back({line.id, titleCase(text::trimPunctuation(*said)), shortBody(line.text), "sparkles"});
    }

    copy.windowTitle = brand.name + " \u2014 " + plan.title;
    // The fixes stay empty on this route, so captions show the words as transcribed.
    copy.model = "heuristic";
    return copy;
}

// Used on the model's bodies and on whole spoken lines alike, so it must cope with text of any
// length and with several sentences.
std::string shortBody(const std::string& body) {
    std::string sentence = body;
    std::size_t from = 0;
    // Runs one step past the last byte so that text without a closing mark still ends a sentence.
    // Marks with nothing before them are skipped: "...Full control! More later." yields "Full
    // control". Comparing bytes works for UTF-8 because these ASCII marks cannot occur inside a
    // longer character.
    for (std::size_t i = 0; i <= body.size(); ++i) {
        if (i == body.size() || body[i] == '.' || body[i] == '!' || body[i] == '?') {
            if (i > from) {
                sentence = body.substr(from, i - from);
                break;
            }
            from = i + 1;
        }
    }
    const std::vector<std::string> words = text::splitBlanks(sentence);
    // Eight words stay whole and nine become seven, so a cut removes at least two words.
    if (words.size() >= 9) sentence = text::join({words.begin(), words.begin() + 7}, " ");
    // The closing mark was left out of the sentence above, so the added stop does not double it. A
    // question therefore ends in a full stop too.
    return text::trimBlanksAndTabs(sentence) + ".";
}

}  // namespace tavo::PromoDirector
