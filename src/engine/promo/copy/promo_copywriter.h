// The promo film's copywriter: the title card's headline, the mock window's title, the
// notification cards tied to the spoken points and the caption fixes of misheard words. The
// on-device model writes them when there is one (its answer cleaned and checked); rules written
// from the plan, the lines and the brand answer otherwise. Never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/brand.h"
#include "engine/model/edit.h"
#include "engine/model/plan.h"
#include "engine/model/promo_copy.h"
#include "engine/model/take_map.h"
#include "platform/language_model/language_model.h"

namespace tavo::PromoDirector {

// The model's answer. Field names, order, descriptions and guides are what the model sees;
// reading content throws at the first missing or mistyped field.
struct Note {
    std::int64_t line = 0;  // id of the line where the point is said
    std::string title;
    std::string body;
    std::string icon;  // one of the symbol table's names

    static const AnswerSchema& answerSchema();
    explicit Note(const Answer& content);
    Note() = default;
    Answer toAnswer() const;
};

struct Fix {
    std::int64_t line = 0;
    std::string heard;
    std::string meant;

    static const AnswerSchema& answerSchema();
    explicit Fix(const Answer& content);
    Fix() = default;
    Answer toAnswer() const;
};

struct Draft {
    std::string top;          // title card line one
    std::string bottom;       // title card line two
    std::string window;       // window title
    std::vector<Note> notes;  // 3 to 4
    std::vector<Fix> fixes;   // at most 4

    static const AnswerSchema& answerSchema();
    explicit Draft(const Answer& content);
    Draft() = default;
    Answer toAnswer() const;
};

// The copy of one film. The model is asked unless it is unavailable or TAVOCUT_DIRECTOR is
// exactly "heuristic"; an unusable answer or a failed request gives the rules' copy.
PromoCopy copy(const TakeMap& take, const Plan& plan, const Edit& edit, const Brand& brand,
               const std::optional<std::string>& theme, LanguageModel& model = systemLanguageModel());

// The take's phrases that the edit's voice keeps whole (within 10 ms), in spoken order.
std::vector<Phrase> keptLines(const TakeMap& take, const Edit& edit);

// The rules' copy: the headline from the on-screen hook (or the title) in one or two lines,
// callouts on the first four lines that say an emphasis word, the window title from the brand.
PromoCopy heuristic(const std::vector<Phrase>& lines, const Plan& plan, const Brand& brand);

// A callout body: the text's first sentence, cut to seven words when it has nine or more, ending
// in a full stop.
std::string shortBody(const std::string& text);

}  // namespace tavo::PromoDirector
