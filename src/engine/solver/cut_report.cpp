// The cut table: where each picture clip sits, what kind of cut opens it, how it lies against
// the beat and the voice, and what is heard over it.
#include <algorithm>
#include <cmath>
#include <map>

#include "engine/solver/solver.h"
#include "engine/solver/solver_text.h"
#include "platform/text/unicode_text.h"

namespace tavo::Solver {

namespace {

// Writes an edit out as a text table and leaves the edit unchanged. report() prints the reel's
// figures, one row for each picture clip and a closing summary, while the helpers fill the columns
// for beat, voice and words. Take time becomes reel time by adding a word's distance from its
// clip's source start to the clip's place on the reel, which fits voice clips at speed 1, as
// build() makes them.
const char* kindName(Move::Kind kind) {
    switch (kind) {
    case Move::Kind::punch:
        return "punch";
    case Move::Kind::hold:
        return "hold";
    case Move::Kind::flash:
        return "flash";
    case Move::Kind::shake:
        return "shake";
    case Move::Kind::push:
        return "push";
    case Move::Kind::zoomTo:
        return "zoomTo";
    case Move::Kind::dim:
        return "dim";
    }
    return "";
}

// Signed distance from the cut to the nearest beat or bar line, negative when the cut comes first:
// a cut at 1.967 against a beat at 2.0 reads -33 ms. Without a grid the text is empty.
std::string beatError(const Edit& edit, double at) {
    std::vector<double> grid = edit.beats;
    grid.insert(grid.end(), edit.bars.begin(), edit.bars.end());
    if (grid.empty()) return {};
    double g = grid.front();
    for (double x : grid)
        if (std::abs(x - at) < std::abs(g - at)) g = x;
    // The nearest time may have come from the beats although a bar line lies there too, so bars
    // are matched within 10 ms.
    const bool onBar =
        std::any_of(edit.bars.begin(), edit.bars.end(), [&](double b) { return std::abs(b - g) < 0.01; });
    return detail::format("%+5.0f ms%s", (at - g) * 1000, onBar ? " B" : "  ");
}

// How far the cut leads the first word the voice brings in around it.
std::string voiceLead(const Edit& edit, const TakeMap& take, double at) {
    // Takes the first voice clip that still sounds after the cut and starts less than a second
    // away from it.
    const Clip* clip = nullptr;
    for (const Clip& v : edit.voice)
        if (v.at + (v.src.end - v.src.start) > at && std::abs(v.at - at) < 1.0) {
            clip = &v;
            break;
        }
    if (!clip) return {};
    // A clip can open with silence, so the lead is measured to its first word. For a clip at 4.0
    // reading from 10.0, a word at 10.1 sounds at 4.1, and a cut at 4.0 gives -100 ms.
    for (const Word& w : take.words)
        if (w.start >= clip->src.start - 0.001) {
            const double reel = clip->at + (w.start - clip->src.start);
            return detail::format("%+4.0f ms", (at - reel) * 1000);
        }
    return {};
}

// Lists up to seven words, in the order of the take, that lie wholly inside a voice clip and start
// within the row. The range excludes its end, so a word starting exactly on a cut belongs to the
// row that cut opens.
std::string heard(const Edit& edit, const TakeMap& take, double from, double to) {
    std::string out;
    int count = 0;
    for (const Word& w : take.words) {
        if (count == 7) break;
        const bool placed = std::any_of(edit.voice.begin(), edit.voice.end(), [&](const Clip& v) {
            if (!(w.start >= v.src.start && w.end <= v.src.end)) return false;
            const double reel = v.at + (w.start - v.src.start);
            return reel >= from && reel < to;
        });
        if (!placed) continue;
        out += (count ? " " : "") + text::trimBlanksAndTabs(w.text);
        ++count;
    }
    return out;
}

}  // namespace

std::string report(const Edit& edit, const TakeMap& take) {
    std::string out;
    out += detail::format("reel %.2f s = %d bars \u00b7 song from %.2f s \u00b7 %s fps\n", edit.duration,
                          static_cast<int>(edit.bars.size()), edit.songStart, detail::format("%.0f", edit.fps).c_str());
    if (edit.drop)
        out += detail::format("drop at reel %.2f s (song %.2f s)\n", *edit.drop, edit.songStart + *edit.drop);
    out += "  #  reel           source           cut    beat err  voice lead  scale  says\n";

    const double halfFrame = 0.5 / edit.fps;
    for (std::size_t k = 0; k < edit.picture.size(); ++k) {
        const Clip& clip = edit.picture[k];
        const double end = k + 1 < edit.picture.size() ? edit.picture[k + 1].at : edit.duration;
        // The order of the tests matters: a frozen clip starts where the clip before it ended, so
        // it would read as "frame" if "hold" were not tested first. "seam" is left for jumps in
        // the take.
        std::string kind;
        if (k == 0)
            kind = "start";
        else if (clip.src.end - clip.src.start == 0)
            kind = "hold";
        else if (std::abs(clip.src.start - edit.picture[k - 1].src.end) < halfFrame)
            kind = "frame";
        else
            kind = "seam";
        const std::string error = k == 0 ? "" : beatError(edit, clip.at);
        const std::string lead = kind == "seam" ? voiceLead(edit, take, clip.at) : "";
        double scale = 1.0;
        // Looking 1 ms past the cut picks the punch that starts there and not one that ends there;
        // without a punch the scale stays 1.0.
        for (const Move& m : edit.moves)
            if (m.kind == Move::Kind::punch && m.start <= clip.at + 0.001 && clip.at + 0.001 < m.end) {
                scale = m.from;
                break;
            }
        // edit.drop is the drop itself, while its cut falls a frame earlier: at 30 fps a drop at
        // 8.0 marks the row at 7.967.
        const bool onDrop = edit.drop && std::abs(clip.at - (*edit.drop - 1 / edit.fps)) < halfFrame;
        out += detail::format("%3d  %5.2f\u2013%5.2f  %6.2f\u2013%6.2f  %s  %s  %s  %.2f   %s%s\n", static_cast<int>(k),
                              clip.at, end, clip.src.start, clip.src.end, detail::padRight(kind, 5).c_str(),
                              detail::padRight(error, 9).c_str(), detail::padRight(lead, 10).c_str(), scale,
                              onDrop ? "\u25c6 DROP  " : "", heard(edit, take, clip.at, end).c_str());
    }

    // When the last word heard ends, over every voice clip.
    double lastWord = 0;
    bool any = false;
    for (const Clip& v : edit.voice) {
        const Word* last = nullptr;
        for (const Word& w : take.words)
            if (w.start >= v.src.start - 0.001 && w.end <= v.src.end + 0.001) last = &w;
        if (!last) continue;
        const double reel = v.at + (last->end - v.src.start);
        // The first value found is taken as it is, and later clips can only raise it. If no clip
        // holds a word, lastWord stays 0 and the summary gives the whole duration.
        lastWord = any ? std::max(lastWord, reel) : reel;
        any = true;
    }
    std::map<std::string, int> counts;
    for (const Move& m : edit.moves) ++counts[kindName(m.kind)];
    std::vector<std::string> groups;
    // Gives groups such as "1 dim, 1 flash, 4 punch".
    for (const auto& [name, count] : counts) groups.push_back(std::to_string(count) + " " + name);
    std::sort(groups.begin(), groups.end());
    std::string grouped;
    for (const std::string& g : groups) grouped += (grouped.empty() ? "" : ", ") + g;
    out += detail::format(
        "voice: %d clips \u00b7 last word ends %.2f s before the end \u00b7 %d captions \u00b7 %d moves (%s)\n",
        static_cast<int>(edit.voice.size()), edit.duration - lastWord, static_cast<int>(edit.captions.size()),
        static_cast<int>(edit.moves.size()), grouped.c_str());
    return out;
}

}  // namespace tavo::Solver
