// The reel's on-screen text: spoken lines broken and timed to the words, the on-screen hook over
// the opening and one payoff word on the drop.
#include <algorithm>
#include <limits>
#include <set>

#include "engine/director/script.h"
#include "engine/director/word_tables.h"
#include "engine/solver/solver_detail.h"
#include "engine/solver/solver_text.h"
#include "platform/text/unicode_text.h"

namespace tavo::Solver {

// Turns the spoken segments into timed on-screen text. captions() breaks each segment's words into
// lines by a least-cost search and times them from the reel time at which that segment's voice
// starts. It then joins lines that nearly touch and appends the hook and the payoff title, with
// clear() trimming or dropping lines that would sit under them. Words are compared in the form
// key() gives, and the two word sets steer where lines may break. Hook and title are appended
// after the lines, so the list is sorted by start time last.
const std::unordered_set<std::string>& dependent() {
    static const std::unordered_set<std::string> words{"and",  "but", "because", "which", "where", "so",
                                                       "that", "who", "when",    "or",    "as"};
    return words;
}

// A line that ends on one of these words costs 1.0 more, which keeps it with the word after it.
// "and" is in both sets: a break before it is cheaper, a break after it dearer.
const std::unordered_set<std::string>& function() {
    static const std::unordered_set<std::string> words{
        "the",   "a",   "an",  "to",  "of",  "my", "your", "in",   "on", "at",  "for", "with", "and",  "from",
        "their", "our", "his", "her", "its", "i",  "i'm",  "i've", "is", "are", "was", "how",  "gonna"};
    return words;
}

namespace {

std::string key(const std::string& text) { return Director::norm(text); }

// Drops one final s from keys of four or more graphemes, so that "deals" matches "deal" while
// "bus" stays whole. The result need not be a real word, since both sides of a comparison pass
// through here.
std::string stem(const std::string& k) {
    if (k.size() >= 1 && k.back() == 's' && text::graphemeCount(k) >= 4) return k.substr(0, k.size() - 1);
    return k;
}

bool endsSentence(const std::string& trimmed) {
    const char c = detail::lastByte(trimmed);
    return c == '.' || c == '?' || c == '!';
}

// Cost of a caption line by its number of words.
constexpr double kBase[6] = {0, 3.0, 0.4, 0.0, 0.0, 0.3};

// Trims the overlapped part off a line, or drops it when too little would be left.
void clear(std::vector<Caption>& captions, double from, double to, bool (*hit)(const Caption&, double, double)) {
    std::vector<Caption> kept;
    for (Caption& c : captions) {
        // Hook and title are already in the list when this runs, so the style test keeps them from
        // being cut by their own time range.
        if (c.style == Caption::Style::line && hit(c, from, to)) {
            // With to = 2.0, a line ending at 2.3 is dropped, while one ending at 2.6 stays and
            // shows from 2.0 to 2.6.
            if (c.end < to + 0.4) continue;
            c.start = to;
        }
        kept.push_back(std::move(c));
    }
    captions = std::move(kept);
}

}  // namespace

// opens and voice run parallel to segments, and each segment's words are indices into take.words.
// shots must be in ascending order, because the first fitting one ends the hook. build() passes
// the cut one frame before the drop as drop.
std::vector<Caption> captions(const std::vector<Segment>& segments, const std::vector<bool>& opens,
                              const std::vector<double>& voice, const std::vector<double>& shots, double end,
                              const TakeMap& take, const Plan& plan, std::optional<double> drop,
                              std::optional<Span> gap, double beat, double fps) {
    std::set<std::string> emphasis;
    for (const std::string& e : plan.emphasis) emphasis.insert(stem(key(e)));
    auto emphasised = [&](const std::string& wordText) { return emphasis.count(stem(key(wordText))) != 0; };

    std::vector<Caption> out;
    for (std::size_t g = 0; g < segments.size(); ++g) {
        const Segment& seg = segments[g];
        std::vector<const Word*> w;
        std::vector<std::string> trimmed;
        std::vector<double> t;
        for (std::int64_t i : seg.words) {
            const Word& word = take.words[static_cast<std::size_t>(i)];
            w.push_back(&word);
            trimmed.push_back(text::trimBlanksAndTabs(word.text));
            // A word keeps its distance from the segment's start: with the voice at 3.0 and the
            // segment at 10.0 in the take, a word at 10.4 sounds at 3.4.
            t.push_back(voice[g] + (word.start - seg.first));
        }
        const std::size_t n = w.size();

        // Line breaking: three or four words, breaks after punctuation and pauses and before
        // conjunctions, never on a function word if it can be helped.
        std::vector<double> best(n + 1, std::numeric_limits<double>::infinity());
        // best[j] is the lowest cost of breaking the first j words into lines, and from[j] is the
        // word at which the last of those lines starts.
        std::vector<std::size_t> from(n + 1, 0);
        best[0] = 0;
        for (std::size_t j = 1; j <= n; ++j) {
            // Lines hold at most five words, which also keeps j - i inside kBase; a longer limit
            // needs a longer table.
            for (std::size_t i = j >= 5 ? j - 5 : 0; i < j; ++i) {
                double cost = kBase[j - i];
                // The end of the segment is no chosen break, so it earns no bonus, and w[j] does
                // not exist there. For six words with a comma after the third and nothing else in
                // play, 3 + 3 costs -1.0 and 4 + 2 costs 0.4, so the comma wins.
                if (j < n) {
                    const char mark = detail::lastByte(trimmed[j - 1]);
                    if (mark == '.' || mark == '?' || mark == '!')
                        cost -= 1.5;
                    else if (mark == ',' || mark == ';' || mark == ':')
                        cost -= 1.0;
                    if (w[j]->start - w[j - 1]->end >= 0.2) cost -= 0.8;
                    if (dependent().count(key(w[j]->text))) cost -= 0.5;
                    if (function().count(key(w[j - 1]->text))) cost += 1.0;
                }
                if (w[j - 1]->end - w[i]->start > 2.5) cost += 1.0;
                // The strict comparison keeps the earliest i on a tie, and so the longer last
                // line.
                if (best[i] + cost < best[j]) {
                    best[j] = best[i] + cost;
                    from[j] = i;
                }
            }
        }
        std::vector<std::size_t> starts;
        // from[j] is below j, so the walk back reaches 0; a segment without words yields no lines.
        for (std::size_t j = n; j > 0; j = from[j]) starts.push_back(from[j]);
        std::reverse(starts.begin(), starts.end());

        bool capital = opens[g];
        for (std::size_t l = 0; l < starts.size(); ++l) {
            const std::size_t s = starts[l], e = l + 1 < starts.size() ? starts[l + 1] : n;
            std::string line;
            for (std::size_t i = s; i < e; ++i) line += (i > s ? " " : "") + trimmed[i];
            while (!line.empty() &&
                   (line.back() == ',' || line.back() == ';' || line.back() == ':' || line.back() == '.'))
                line.pop_back();
            if (capital) line = text::upperFirst(line);
            // Tests the word as spoken, not the line, because the line may just have lost its full
            // stop.
            capital = endsSentence(trimmed[e - 1]);

            Caption c;
            c.text = line;
            for (std::size_t i = s; i < e; ++i)
                if (emphasised(trimmed[i])) c.emphasis.push_back(text::trimPunctuation(trimmed[i]));
            // The line appears two frames before its first word, but not before the reel begins,
            // and stays 0.3 s after its last word unless the reel ends sooner.
            c.start = std::max(0.0, t[s] - 2 / fps);
            c.end = std::min(t[e - 1] + (w[e - 1]->end - w[e - 1]->start) + 0.3, end);
            c.style = Caption::Style::line;
            out.push_back(std::move(c));
        }
    }

    // Lines that nearly touch run on until the next one.
    for (std::size_t i = 0; i + 1 < out.size(); ++i)
        if (out[i + 1].start - out[i].end < 0.25) out[i].end = out[i + 1].start;

    if (plan.onScreenHook && !plan.onScreenHook->empty() && !segments.empty()) {
        double hookEnd = -1;
        for (double s : shots)
            if (s >= 1.8 && s <= 3.0) {
                hookEnd = s;
                break;
            }
        // Without a shot start between 1.8 and 3.0 s the hook lasts as long as the first segment,
        // within limits: a voice at 0.1 lasting 1.5 s gives 1.8, raised to 2.0.
        if (hookEnd < 0) hookEnd = std::clamp(voice[0] + (segments[0].last - segments[0].first) + 0.2, 2.0, 3.0);
        hookEnd = std::min(hookEnd, end);
        Caption hook;
        hook.text = *plan.onScreenHook;
        hook.start = 0;
        hook.end = hookEnd;
        hook.style = Caption::Style::hook;
        out.push_back(hook);

        // A hook that repeats what is said replaces the lines under it.
        std::set<std::string> spoken;
        for (std::int64_t i : segments[0].words) spoken.insert(key(take.words[static_cast<std::size_t>(i)].text));
        std::size_t keys = 0, said = 0;
        const std::string& h = *plan.onScreenHook;
        for (std::size_t p = 0; p <= h.size();) {
            std::size_t q = h.find(' ', p);
            if (q == std::string::npos) q = h.size();
            const std::string k = key(h.substr(p, q - p));
            // Double spaces and lone punctuation can give empty keys, which must not count as hook
            // words.
            if (!k.empty()) {
                ++keys;
                said += spoken.count(k);
            }
            p = q + 1;
        }
        // Three of five hook words found in the first segment make 0.6, enough to clear the lines;
        // testing keys first avoids dividing by zero.
        if (keys > 0 && static_cast<double>(said) / static_cast<double>(keys) >= 0.6)
            clear(out, 0, hookEnd, [](const Caption& c, double, double to) { return c.start < to; });
    }

    const auto payoff =
        std::find_if(segments.begin(), segments.end(), [](const Segment& s) { return s.moment.has_value(); });
    if (drop && payoff != segments.end()) {
        const Word* chosen = nullptr;
        for (std::int64_t i : payoff->words) {
            const Word& word = take.words[static_cast<std::size_t>(i)];
            if (emphasised(text::trimBlanksAndTabs(word.text))) {
                chosen = &word;
                break;
            }
        }
        // With no emphasised word the longest word outside the stopwords is taken, the earlier one
        // on a tie; if all are stopwords, the segment's last word serves.
        if (!chosen) {
            std::size_t longest = 0;
            for (std::int64_t i : payoff->words) {
                const Word& word = take.words[static_cast<std::size_t>(i)];
                if (Director::stopwords().count(key(word.text))) continue;
                const std::size_t len = text::graphemeCount(word.text);
                if (!chosen || len > longest) {
                    chosen = &word;
                    longest = len;
                }
            }
        }
        if (!chosen) chosen = &take.words[static_cast<std::size_t>(payoff->words.back())];

        Caption title;
        title.text = text::upperFirst(detail::trimBlanksAndPunctuation(chosen->text));
        // With a gap the title fills it up to the drop and lines are left alone. Without one it
        // starts on the drop and lasts two beats, 1.0 s at a beat of 0.5, and lines overlapping it
        // are cleared.
        title.start = gap ? gap->start : *drop;
        title.end = gap ? *drop : std::min(*drop + 2 * beat, end);
        title.style = Caption::Style::title;
        out.push_back(title);
        if (!gap)
            clear(out, title.start, title.end,
                  [](const Caption& c, double from, double to) { return c.start < to && c.end > from; });
    }

    std::stable_sort(out.begin(), out.end(), [](const Caption& a, const Caption& b) { return a.start < b.start; });
    return out;
}

}  // namespace tavo::Solver
