// The timed script of one promo film: when the creator's clip starts and ends, the caption lines
// with every word's timing, the notification cards, the payoff moment, the punch zooms and, per
// caption line, where the speaker's face is. Film time counts from the film's first frame; talk
// time from the clip's start (the edit's own time).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/edit.h"
#include "engine/model/plan.h"
#include "engine/model/promo_copy.h"
#include "engine/model/take_map.h"
#include "platform/image/image.h"

namespace tavo::Renderer {
struct Timeline;
}

namespace tavo::Promo {

struct Script {
    struct Times {
        double talkStart = 0;  // film seconds
        double talkEnd = 0;
        bool operator==(const Times&) const = default;
    };
    struct Word {
        std::string text;  // as shown, fixes applied
        double start = 0;  // film seconds
        double end = 0;
        bool operator==(const Word&) const = default;
    };
    // A caption line; never empty.
    struct Line {
        std::vector<Word> words;
        bool operator==(const Line&) const = default;
    };
    // A notification card: at least 2.2 s and at most 4 s, film seconds.
    struct Note {
        double start = 0;
        double end = 0;
        Callout callout;
        bool operator==(const Note&) const = default;
    };
    struct Caption {
        std::size_t index = 0;   // the line shown
        std::size_t active = 0;  // the word of that line being spoken
        double pop = 0;          // the line's pop-in scale: 0 → overshoot → 1
    };

    Times times;
    double talk = 0;  // seconds of the talk (the edit's duration)
    std::vector<Line> lines;
    // One per line once measured: the top of the speaker's face as a fraction of the picture
    // height from the top, or none where no face was found. Empty until stored.
    std::vector<std::optional<double>> faceTops;
    std::vector<Note> notes;       // in time order, never overlapping
    std::optional<double> payoff;  // film time of the payoff line's first spoken word
    std::vector<Move> punches;     // the edit's punches, talk time

    Script() = default;
    // Never fails. A take word lies in a voice clip when it is inside the clip's source span
    // within 1 ms; one that two clips cover is captioned and counted once, at its first clip.
    Script(const Edit& edit, const TakeMap& take, const PromoCopy& copy, const Plan& plan);

    // Words to caption lines of about four words, never across a sentence's end.
    static std::vector<Line> breakLines(const std::vector<Word>& words);
    // The word as the copy's fixes correct it, keeping its capital and the punctuation before
    // and after it; unchanged when no fix matches.
    static std::string fix(const std::string& word, const std::map<std::string, std::string>& fixes);

    // The zoom of the picture at talk time t: the first punch holding t gives its `from`, else 1.
    double zoom(double t) const;
    // The caption to show at film time t, or none.
    std::optional<Caption> caption(double t) const;
};

// Where the faces are in the film's picture at a talk time: their boxes in unit coordinates with
// the origin at the top left, taken from the frame at or up to 0.1 s after that time; none when
// no frame can be made.
using FaceBoxes = std::function<std::optional<std::vector<UnitRect>>(double talkTime)>;

// The face top of every caption line: the top edge of the largest face (the first of equal
// ones) in the picture 0.1 s after the line's first word starts; none without a frame or a face.
std::vector<std::optional<double>> faceTops(const Script& script, const FaceBoxes& boxes);

// Faces of the edit's picture as the timeline lays it from the take movie, on frames of at most
// 360 × 640, for faceTops. A frame that cannot be read gives none.
FaceBoxes takeFaceBoxes(const Renderer::Timeline& timeline, const std::string& takeMovie);

}  // namespace tavo::Promo
