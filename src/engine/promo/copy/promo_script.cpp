/*
 * Works out when each thing in the film appears. The Script constructor puts the title before the
 * talk, moves the kept words onto the film's clock, and from them derives the caption lines, the
 * payoff time and the notes. zoom and caption then answer for any film time without changing that
 * state. faceTops samples the talk once per caption line through a function such as the one
 * takeFaceBoxes returns, which takes talk seconds, not film seconds.
 */
#include "engine/promo/copy/promo_script.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <set>

#include "engine/director/script.h"
#include "engine/render/timeline.h"
#include "platform/faces/faces.h"
#include "platform/media/media.h"
#include "platform/text/unicode_text.h"

namespace tavo::Promo {

namespace {

constexpr double kTitleWithHeadline = 2.1;
constexpr double kTitleWithout = 1.0;
constexpr double kInClip = 0.001;  // how far a word may reach past its clip's source span
constexpr double kFirstNoteAfter = 0.9;
constexpr double kNoteGap = 0.5;
constexpr double kLongestNote = 4.0;
constexpr double kNoteEndBeforeTalkEnd = 0.8;
// Together with the margin before the talk's end, this means a note can start no later than 3.0 s
// before the end.
constexpr double kShortestNote = 2.2;
constexpr double kCaptionLead = 0.06;  // a line shows this long before its first word
constexpr double kCaptionHold = 0.7;   // and stays this long after its last one
constexpr double kPopLength = 0.16;

// A kept word on the film's clock. The index is what ties it back to a phrase, whose range counts
// the take's words.
struct TimedWord {
    std::string text;
    double start = 0, end = 0;  // film seconds
    std::int64_t index = 0;     // position in the take's words
};

bool isFiller(const std::string& text) {
    static const std::set<std::string> fillers{"um", "uh", "uhm", "umm", "erm", "er", "ah"};
    return fillers.count(Director::norm(text)) > 0;
}

const Phrase* phraseWithId(const TakeMap& take, std::int64_t id) {
    for (const Phrase& p : take.phrases)
        if (p.id == id) return &p;
    return nullptr;
}

// The first timed word of the phrase. An empty or inverted word range holds no word, so such a
// phrase anchors nothing.
const TimedWord* firstWordOf(const Phrase& phrase, const std::vector<TimedWord>& words) {
    // The list follows the voice clips, so the word found is the one heard first in the film, even
    // if the edit reorders the take.
    if (phrase.words.empty()) return nullptr;
    for (const TimedWord& w : words)
        if (phrase.words.contains(w.index)) return &w;
    return nullptr;
}

bool endsSentence(const std::string& text) {
    if (text.empty()) return false;
    const char last = text.back();
    return last == '.' || last == '?' || last == '!';
}

bool endsWithComma(const std::string& text) { return !text.empty() && text.back() == ','; }

}  // namespace

// The steps build on each other: the times come first because word positions start from talkStart,
// and the timed words must be complete before the payoff and the notes look for their phrases.
Script::Script(const Edit& edit, const TakeMap& take, const PromoCopy& copy, const Plan& plan) {
    const double title = copy.headline.empty() ? kTitleWithout : kTitleWithHeadline;
    times = {title, title + edit.duration};
    talk = edit.duration;

    for (const Move& m : edit.moves)
        if (m.kind == Move::Kind::punch) punches.push_back(m);

    // Words in the voice clips' order. A word two clips share (back-to-back clips meet inside
    // the tolerance) is taken at its first clip only, so it is neither captioned twice nor
    // counted twice.
    std::vector<TimedWord> timed;
    std::set<std::int64_t> taken;
    for (const Clip& clip : edit.voice) {
        for (std::size_t i = 0; i < take.words.size(); ++i) {
            const tavo::Word& w = take.words[i];
            // A word has to lie inside the clip, give or take 1 ms, so one cut through by a clip's
            // edge gets no caption from it.
            if (w.start < clip.src.start - kInClip || w.end > clip.src.end + kInClip) continue;
            const auto index = static_cast<std::int64_t>(i);
            if (!taken.insert(index).second) continue;
            // Moves take time to film time. With talkStart 2.1, a clip placed at 3 whose source
            // starts at 10, and a word at 10.4, the word starts at 2.1 + 3 + 0.4 = 5.5 s.
            const double start = times.talkStart + clip.at + (w.start - clip.src.start);
            timed.push_back(
                {fix(text::trimBlanksAndTabs(w.text), copy.fixes), start, start + (w.end - w.start), index});
        }
    }

    std::vector<Word> spoken;
    // Fillers are removed from the captions only. They stay in timed, so a phrase that opens with
    // "um" still anchors its note or the payoff at that moment.
    for (const TimedWord& w : timed)
        if (!isFiller(w.text)) spoken.push_back({w.text, w.start, w.end});
    lines = breakLines(spoken);

    if (plan.payoff) {
        if (const Phrase* p = phraseWithId(take, *plan.payoff))
            if (const TimedWord* w = firstWordOf(*p, timed)) payoff = w->start;
    }

    for (const Callout& callout : copy.callouts) {
        const Phrase* p = phraseWithId(take, callout.phrase);
        if (!p) continue;
        const TimedWord* w = firstWordOf(*p, timed);
        if (!w) continue;
        const double after = notes.empty() ? kNoteGap : notes.back().end + kNoteGap;
        // A note waits for its word, for the opening of the talk and for the previous note to
        // clear. If the previous note ends at 10 s and the word comes at 8 s, it starts at 10.5 s
        // and ends by 14.5 s.
        const double start = std::max({times.talkStart + kFirstNoteAfter, w->start, after});
        const double end = std::min(start + kLongestNote, times.talkEnd - kNoteEndBeforeTalkEnd);
        // A note with too little time left is dropped, not shortened further. It is not recorded,
        // so it does not hold back the next one.
        if (end - start >= kShortestNote) notes.push_back({start, end, callout});
    }
}

// Splits the words into sentences first, so a line does not run across a sentence end. The empty
// sentence left after a final stop is skipped below.
std::vector<Script::Line> Script::breakLines(const std::vector<Word>& words) {
    std::vector<Line> out;
    std::vector<std::vector<Word>> sentences(1);
    for (const Word& w : words) {
        sentences.back().push_back(w);
        if (endsSentence(w.text)) sentences.emplace_back();
    }
    for (const std::vector<Word>& sentence : sentences) {
        const std::size_t n = sentence.size();
        if (n == 0) continue;
        // Rounds n / 4 up, so nine words make three lines.
        const std::size_t count = (n + 3) / 4;
        std::size_t s = 0;
        for (std::size_t j = 0; j < count; ++j) {
            // Shares the remaining words evenly over the remaining lines, allowing for earlier
            // breaks that moved. Ten words over three lines aim for 3, then 4, then 3.
            const auto size =
                static_cast<std::size_t>(std::lround(static_cast<double>(n - s) / static_cast<double>(count - j)));
            const std::size_t cut = s + size;
            std::size_t end = cut;
            // The last line takes all that is left, so no word is lost. It can hold five: eight
            // words broken after the third leave five.
            if (j == count - 1) {
                end = n;
            } else {
                // Break where the speaker pauses longest (a comma counts as a longer pause),
                // keeping at least two words on this line and on the rest.
                std::optional<std::pair<std::size_t, double>> best;
                const std::array<std::size_t, 3> candidates{cut - 1, cut, cut + 1};
                for (std::size_t c : candidates) {
                    // When cut is 0, cut - 1 wraps round to a huge index that would pass the range
                    // test, hence the separate check.
                    if (cut == 0 || !(s + 1 < c && c + 1 < n)) continue;
                    // The comma is worth 0.3 s: a 0.2 s gap after one scores 0.5 and beats a plain
                    // gap of 0.4 s. On a tie the earlier break stays.
                    const double score =
                        sentence[c].start - sentence[c - 1].end + (endsWithComma(sentence[c - 1].text) ? 0.3 : 0);
                    if (!best || score > best->second) best = {c, score};
                }
                if (best) end = best->first;
            }
            // Keeps empty lines out, which caption and faceTops rely on when they take a line's
            // first word.
            if (end > s) {
                out.push_back({std::vector<Word>(sentence.begin() + static_cast<std::ptrdiff_t>(s),
                                                 sentence.begin() + static_cast<std::ptrdiff_t>(end))});
                s = end;
            }
        }
    }
    return out;
}

std::string Script::fix(const std::string& word, const std::map<std::string, std::string>& fixes) {
    if (fixes.empty()) return word;
    const auto found = fixes.find(Director::norm(word));
    if (found == fixes.end()) return word;
    // The punctuation around the spoken word (an opening quote, a closing full stop) stays
    // around the fixed one.
    const std::u32string scalars = text::scalars(word);
    // Counts in scalars, not bytes, so a curly quote is one step. If the word is all punctuation
    // the two ends meet, and the capital test below is skipped.
    std::size_t first = 0, last = scalars.size();
    while (first < last && text::isPunctuation(scalars[first])) ++first;
    while (last > first && text::isPunctuation(scalars[last - 1])) --last;
    std::string shown = found->second;
    // Carries over a sentence's capital: with "form" fixed to "from", "Form," shows as "From,".
    if (first < last && text::isUppercase(scalars[first])) shown = text::upperFirst(shown);
    return text::utf8(scalars.substr(0, first)) + shown + text::utf8(scalars.substr(last));
}

// The start belongs to a punch and the end does not, so where two meet the later one applies. The
// value is constant throughout a punch.
double Script::zoom(double t) const {
    for (const Move& p : punches)
        if (p.start <= t && t < p.end) return p.from;
    return 1.0;
}

std::optional<Script::Caption> Script::caption(double t) const {
    // Searches backwards so that a new line replaces the previous one as soon as its lead begins,
    // even while the older one is still within its hold.
    for (std::size_t k = lines.size(); k-- > 0;) {
        const std::vector<Word>& words = lines[k].words;
        const double shows = words.front().start - kCaptionLead;
        if (shows > t) continue;
        if (!(t < words.back().end + kCaptionHold)) return std::nullopt;
        // Stays on the first word during the lead, and through a pause on the last word that has
        // started.
        std::size_t active = 0;
        for (std::size_t i = 0; i < words.size(); ++i)
            if (words[i].start <= t) active = i;
        const double p = std::clamp((t - shows) / kPopLength, 0.0, 1.0);
        const double x = p - 1;
        // The scale grows from 0 at p = 0 to 1 at p = 1 and overshoots on the way: halfway, x =
        // -0.5 gives 1 - 0.325 + 0.4 = 1.075.
        return Caption{k, active, 1 + 2.6 * x * x * x + 1.6 * x * x};
    }
    return std::nullopt;
}

// Adds one entry per line, empty when no face is found, so the same index serves script.lines and
// the result.
std::vector<std::optional<double>> faceTops(const Script& script, const FaceBoxes& boxes) {
    std::vector<std::optional<double>> tops;
    for (const Script::Line& line : script.lines) {
        // Looks 0.1 s into the line's first word, on the talk's clock, which starts at 0 when the
        // title ends.
        const double t = std::max(0.0, line.words.front().start - script.times.talkStart + 0.1);
        const std::optional<std::vector<UnitRect>> faces = boxes(t);
        std::optional<double> top;
        if (faces && !faces->empty()) {
            const UnitRect* largest = &faces->front();
            for (const UnitRect& f : *faces)
                if (f.area() > largest->area()) largest = &f;
            top = largest->y;
        }
        tops.push_back(top);
    }
    return tops;
}

FaceBoxes takeFaceBoxes(const Renderer::Timeline& timeline, const std::string& takeMovie) {
    struct Reader {
        Renderer::Timeline timeline;
        std::string path;
        std::unique_ptr<media::FrameGrabber> grabber;
        std::unique_ptr<FaceDetector> detector;
        bool failed = false;
    };
    // Copies of the returned function share this one reader, so the movie is opened once. There is
    // no lock around it, so calls must come one at a time.
    auto reader = std::make_shared<Reader>();
    reader->timeline = timeline;
    reader->path = takeMovie;
    return [reader](double talkTime) -> std::optional<std::vector<UnitRect>> {
        try {
            if (reader->failed) return std::nullopt;
            if (!reader->grabber) {
                // Set before the opening is tried: if either constructor throws, the flag stays up
                // and later calls give up at once. An error while grabbing or detecting leaves it
                // down and costs only that moment's boxes.
                reader->failed = true;
                reader->grabber = std::make_unique<media::FrameGrabber>(reader->path);
                reader->detector = std::make_unique<FaceDetector>();
                reader->failed = false;
            }
            // The first film frame at or after the time: at most one frame (well under 0.1 s) late.
            const Renderer::Timeline& tl = reader->timeline;
            // The small subtraction absorbs rounding, so a product a hair above 3 gives frame 3,
            // not 4. At 30 fps, 1.01 s is 30.3 and gives frame 31.
            const auto index = static_cast<std::int64_t>(std::ceil(talkTime * tl.fps - 1e-6));
            if (index >= tl.frames()) return std::nullopt;
            const std::optional<Renderer::Timeline::Picture> picture = tl.picture(index);
            if (!picture) return std::nullopt;
            media::GrabOptions options;
            options.maxWidth = 360;
            options.maxHeight = 640;
            const media::Frame frame = reader->grabber->grab(picture->source, options);
            // The view points into the frame's pixels, so the frame must stay alive until
            // detection is done.
            const ImageView view{frame.width, frame.height, frame.stride, tavo::PixelFormat::bgra8,
                                 frame.pixels.data()};
            std::vector<UnitRect> boxes;
            for (const Face& face : reader->detector->detect(view)) boxes.push_back(face.box);
            return boxes;
        } catch (const std::exception&) {
            // No value means the moment could not be examined, while an empty list means no face
            // was found there. faceTops treats both as no top.
            return std::nullopt;
        }
    };
}

}  // namespace tavo::Promo
