/*
 * Repairs misheard words with a language model and writes the repairs into the timed transcript.
 * fix() sends theme, vocabulary and numbered phrases as one prompt and reads back proposals of
 * line, heard and meant. A proposal goes through only if accept() ties it to a vocabulary term and
 * locate() finds the heard words inside the named phrase. replace() then swaps the words and
 * rebuilds the phrases' ranges, texts and times, so each later proposal is looked up in the
 * already changed take.
 */
#include <algorithm>
#include <chrono>
#include <memory>

#include "engine/corrector/corrector.h"
#include "engine/corrector/corrector_internal.h"
#include "engine/director/assembly.h"
#include "platform/language_model/language_model.h"
#include "platform/text/format.h"
#include "platform/text/unicode_text.h"

namespace tavo::Corrector {

// Refuses a proposal unless its meant text has the same letters() as a listed term, so the model
// cannot bring in words of its own. A proposal whose two sides have equal letters() changes
// nothing that counts here and is refused too.
bool accept(const Fix& fix, const std::vector<std::string>& vocabulary) {
    const std::string heard = letters(fix.heard);
    const std::string meant = letters(fix.meant);
    if (heard.empty() || meant.empty() || heard == meant) return false;
    auto term =
        std::find_if(vocabulary.begin(), vocabulary.end(), [&](const std::string& t) { return letters(t) == meant; });
    if (term == vocabulary.end()) return false;
    const std::string termKey = key(*term);
    const int d = text::distance(key(fix.heard), termKey);
    const int n = static_cast<int>(detail::length(termKey));
    // Keys of four or more characters may differ by half their length, rounded down: 9 allows 4, 4
    // allows 2. Shorter keys get a flat 2, since halving would leave 1 or 0.
    const int limit = n > 3 ? n / 2 : 2;
    return d <= limit;
}

// Compares joined letters instead of single words, so a different split still matches: "postgress"
// is found in the words "post" and "gress". Returns the first match as a half-open range of
// indices into the whole word list, after clamping the given range to that list.
std::optional<IndexRange> locate(std::string_view heard, const std::vector<Word>& words, IndexRange range) {
    const std::string target = letters(heard);
    const auto upper = std::min<std::int64_t>(range.upper, static_cast<std::int64_t>(words.size()));
    const auto lower = std::max<std::int64_t>(range.lower, 0);
    if (target.empty() || lower >= upper) return std::nullopt;
    for (std::int64_t s = lower; s < upper; ++s) {
        std::string spelled;
        for (std::int64_t j = s; j < upper; ++j) {
            spelled += letters(words[static_cast<std::size_t>(j)].text);
            if (spelled == target) return IndexRange{s, j + 1};
            // Letters only grow, so once as long as the target a mismatch stays one.
            if (spelled.size() >= target.size()) break;
        }
    }
    return std::nullopt;
}

namespace {

// Walks back from the end while characters are punctuation; a text made only of punctuation comes
// back whole.
std::string trailingPunctuation(std::string_view text) {
    std::vector<std::string> chars = detail::characters(text);
    std::size_t i = chars.size();
    while (i > 0 && detail::isPunctuation(chars[i - 1])) --i;
    std::string tail;
    for (; i < chars.size(); ++i) tail += chars[i];
    return tail;
}

// Raises only the first character, and only if it is a lowercase letter. A piece with a slash,
// such as "and/or", stays as written.
std::string capitalised(const std::string& piece) {
    std::vector<std::string> chars = detail::characters(piece);
    if (chars.empty() || !detail::isLowercase(chars[0]) || !detail::isLetter(chars[0])) return piece;
    if (piece.find('/') != std::string::npos) return piece;
    std::string out = text::upper(chars[0]);
    for (std::size_t i = 1; i < chars.size(); ++i) out += chars[i];
    return out;
}

}  // namespace

// Changes the take in place. An empty range or a blank text leaves it untouched. The phrase list
// is rewritten but not resized, so callers may hold an iterator into it across the call, but not
// one into the words.
void replace(TakeMap& take, IndexRange range, std::string_view text) {
    auto& words = take.words;
    const auto count = static_cast<std::int64_t>(words.size());
    const std::int64_t L = std::max<std::int64_t>(range.lower, 0);
    const std::int64_t U = std::min(range.upper, count);
    if (L >= U) return;

    std::vector<std::string> pieces = text::splitBlanks(text);
    if (pieces.empty()) return;
    // The punctuation of the last replaced word moves to the new last word, so "gress." replaced
    // by "Postgres" still ends its sentence.
    pieces.back() += trailingPunctuation(words[static_cast<std::size_t>(U - 1)].text);
    const bool opensSentence = L == 0 || detail::endsSentence(words[static_cast<std::size_t>(L - 1)].text);
    if (opensSentence) pieces.front() = capitalised(pieces.front());

    // Both times must be read before the old words are erased below.
    const double t0 = words[static_cast<std::size_t>(L)].start;
    const double t1 = words[static_cast<std::size_t>(U - 1)].end;
    // The old time span is shared out by character count, added punctuation included. Pieces of 4
    // and 6 characters over 10.0 to 11.0 s end at 10.4 and 11.0.
    std::vector<std::size_t> lengths;
    std::size_t total = 0;
    for (const auto& p : pieces) {
        lengths.push_back(detail::length(p));
        total += lengths.back();
    }
    std::vector<Word> fresh;
    double at = t0;
    std::size_t done = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        done += lengths[i];
        // The running sum keeps the last word's end exactly at t1.
        double end =
            i + 1 == pieces.size() ? t1 : t0 + (t1 - t0) * static_cast<double>(done) / static_cast<double>(total);
        fresh.push_back(Word{pieces[i], at, end, 1.0});
        at = end;
    }

    const auto N = static_cast<std::int64_t>(fresh.size());
    const std::int64_t D = N - (U - L);
    words.erase(words.begin() + L, words.begin() + U);
    words.insert(words.begin() + L, fresh.begin(), fresh.end());
    const auto newCount = static_cast<std::int64_t>(words.size());

    // Carries an old word boundary over to the new list. Replacing words 3 to 5 (end excluded) by
    // one word gives N = 1 and D = -1: boundary 3 stays, 4 and 5 become 4, 8 becomes 7. A boundary
    // inside the replaced stretch lands behind the new words, so the phrase that began there
    // starts after them.
    auto map = [&](std::int64_t x) {
        if (x <= L) return x;
        if (x < U) return L + N;
        return x + D;
    };
    for (Phrase& phrase : take.phrases) {
        // A phrase swallowed by the replacement would come out empty; the clamps leave it at least
        // one existing word, which the start and end lookups below depend on.
        std::int64_t lower = std::min(map(phrase.words.lower), newCount - 1);
        std::int64_t upper = std::min(std::max(map(phrase.words.upper), lower + 1), newCount);
        lower = std::max<std::int64_t>(lower, 0);
        phrase.words = IndexRange{lower, upper};
        std::vector<std::string> texts;
        for (std::int64_t i = lower; i < upper; ++i) {
            texts.push_back(text::trimWhitespace(words[static_cast<std::size_t>(i)].text));
        }
        phrase.text = text::join(texts, " ");
        phrase.start = words[static_cast<std::size_t>(lower)].start;
        phrase.end = words[static_cast<std::size_t>(upper - 1)].end;
    }
}

}  // namespace tavo::Corrector

namespace tavo::Corrector {
namespace {

const char* const kInstructions =
    "You proofread an automatic transcript of someone talking to camera. Speech recognition mishears names "
    "and jargon, especially the ones listed as vocabulary. Find only clear mistakes: words that make no sense "
    "in context and are obviously a mishearing of something else, most often a vocabulary term. Keep the "
    "speaker's own words, grammar and filler; do not polish. Most lines have no mistakes.";

// The property names are the keys readFixes() looks up, so both must change together.
AnswerSchema foundSchema() {
    using Type = AnswerSchema::Type;
    AnswerSchema::Property fixes{
        "fixes",
        "Each clear mishearing; usually only a few.",
        Type::objectList,
        12,
        {{"line", "Id of the line.", Type::integer, std::nullopt, {}},
         {"heard", "The misheard words exactly as they appear in the line.", Type::string, std::nullopt, {}},
         {"meant", "What was actually said.", Type::string, std::nullopt, {}}}};
    return AnswerSchema{"Found", {fixes}};
}

// Throws on a missing list instead of returning none, because an empty list is a valid answer
// meaning no mistakes.
std::vector<Fix> readFixes(const Answer& content) {
    if (!content.is_object() || !content.contains("fixes") || !content.at("fixes").is_array()) {
        throw Failure("the generated content has no list \"fixes\"");
    }
    std::vector<Fix> fixes;
    for (const Answer& entry : content.at("fixes")) {
        fixes.push_back(Fix{answerInteger(entry, "line"), answerString(entry, "heard"), answerString(entry, "meant")});
    }
    return fixes;
}

}  // namespace

TakeMap fix(const TakeMap& take, std::string_view theme, const std::vector<std::string>& vocabulary) {
    return fix(take, theme, vocabulary, systemLanguageModel());
}

TakeMap fix(const TakeMap& take, std::string_view theme, const std::vector<std::string>& vocabulary,
            LanguageModel& model) {
    if (!model.availability().available || take.phrases.empty()) return take;

    std::vector<std::string> lines;
    // The id in front of each line is what the model hands back as the fix's line.
    for (const Phrase& phrase : take.phrases) lines.push_back(std::to_string(phrase.id) + ": " + phrase.text);
    const std::string prompt = "What the video is about: " + std::string(theme) +
                               "\nVocabulary: " + text::join(vocabulary, ", ") + "\n\nTranscript lines by id:\n" +
                               text::join(lines, "\n");

    const auto start = std::chrono::steady_clock::now();
    // Filled only once the whole answer has been read, so a failure midway applies nothing and the
    // original take is returned.
    std::vector<Fix> fixes;
    try {
        std::unique_ptr<ModelSession> session = model.session(kInstructions);
        AnswerOptions options;
        options.sampling = AnswerOptions::Sampling::greedy;
        fixes = readFixes(session->respond(prompt, foundSchema(), true, options));
    } catch (const std::exception& e) {
        Director::log(std::string("corrector failed (") + e.what() + "); keeping the transcript as heard");
        return take;
    }

    TakeMap working = take;
    std::vector<std::string> applied;
    for (const Fix& f : fixes) {
        auto phrase = std::find_if(working.phrases.begin(), working.phrases.end(),
                                   [&](const Phrase& p) { return p.id == f.line; });
        if (phrase == working.phrases.end() || !accept(f, vocabulary)) continue;
        // Only the first occurrence in the phrase is replaced. The phrase's range is read from the
        // working take because earlier replacements may have shifted it.
        auto found = locate(f.heard, working.words, phrase->words);
        if (!found) continue;
        replace(working, *found, f.meant);
        applied.push_back(f.heard + " \u2192 " + f.meant);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Director::log(text::format("corrector: %zu of %zu fixes in %.1f s: ", applied.size(), fixes.size(), seconds) +
                  text::join(applied, "; "));
    return working;
}

}  // namespace tavo::Corrector
