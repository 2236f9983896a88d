/*
 * Describes two kinds of generated answer, a reel built around a hook and a story told in kept
 * fragments, and converts both from and to Answer. For each type the schema says what to generate,
 * the constructor reads the result and toAnswer() writes it back. All three use the same property
 * names, so a renamed field must change in each of them.
 */
#include "engine/director/answers.h"

namespace tavo {

namespace {

using Type = AnswerSchema::Type;

// Shared by both schemas, so a change in wording reaches both kinds of answer.
const char* kEmphasis = "Key single words copied from the chosen lines.";
const char* kTitle = "A plain title of 2 to 5 words.";
const char* kCaption =
    "Instagram caption: first person, under 150 characters, genuine, at most one emoji, no hashtags.";
const char* kHashtags = "Relevant hashtags, lowercase, without the # sign.";

}  // namespace

// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid; C++ makes this first initialisation safe across threads.
const AnswerSchema& Pick::answerSchema() {
    static const AnswerSchema schema{
        "Pick",
        {
            {"idea", "What the video says, in one sentence.", Type::string, std::nullopt},
            {"hook", "Id of the opening line, one of the short lines: works on its own and stops the scroll.",
             Type::integer, std::nullopt},
            {"payoff", "Id of the line that lands the point: the answer, the reveal or the punchline.", Type::integer,
             std::nullopt},
            {"body", "Ids of the lines that follow the hook, in reel order, including the payoff.", Type::integerList,
             14},
            {"loopLine", "Id of a short last line that flows back into the hook, or -1.", Type::integer, std::nullopt},
            {"onScreenHook", "On-screen text over the first two seconds: at most 6 words, no emoji.", Type::string,
             std::nullopt},
            {"emphasis", kEmphasis, Type::stringList, 6},
            {"title", kTitle, Type::string, std::nullopt},
            {"caption", kCaption, Type::string, std::nullopt},
            {"hashtags", kHashtags, Type::stringList, 5},
        }};
    return schema;
}

// An answer alone cannot show whether its ids name real lines, so that has to be checked against
// the transcript. A loopLine of -1 means there is none and is stored as a plain number, so test
// for it before using it as an id.
Pick::Pick(const Answer& c)
    : idea(answerString(c, "idea")),
      hook(answerInteger(c, "hook")),
      payoff(answerInteger(c, "payoff")),
      body(answerIntegers(c, "body")),
      loopLine(answerInteger(c, "loopLine")),
      onScreenHook(answerString(c, "onScreenHook")),
      emphasis(answerStrings(c, "emphasis")),
      title(answerString(c, "title")),
      caption(answerString(c, "caption")),
      hashtags(answerStrings(c, "hashtags")) {}

// Writes the keys the constructor reads, -1 for loopLine included, so a stored pick can be read
// back.
Answer Pick::toAnswer() const {
    Answer c = Answer::object();
    c["idea"] = idea;
    c["hook"] = hook;
    c["payoff"] = payoff;
    c["body"] = body;
    c["loopLine"] = loopLine;
    c["onScreenHook"] = onScreenHook;
    c["emphasis"] = emphasis;
    c["title"] = title;
    c["caption"] = caption;
    c["hashtags"] = hashtags;
    return c;
}

const AnswerSchema& StoryPick::answerSchema() {
    // One keep list stands in for hook, body and loopLine, as a story follows the order of speech.
    static const AnswerSchema schema{
        "StoryPick",
        {
            {"idea", "The story, in one sentence.", Type::string, std::nullopt},
            {"keep", "Ids of the fragments that tell the story, in the order they were said.", Type::integerList, 40},
            {"payoff", "Id of the line with the result or the proof.", Type::integer, std::nullopt},
            {"emphasis", kEmphasis, Type::stringList, 6},
            {"title", kTitle, Type::string, std::nullopt},
            {"caption", kCaption, Type::string, std::nullopt},
            {"hashtags", kHashtags, Type::stringList, 5},
        }};
    return schema;
}

// The schema only asks for spoken order in keep; the ids are not compared with a transcript here.
StoryPick::StoryPick(const Answer& c)
    : idea(answerString(c, "idea")),
      keep(answerIntegers(c, "keep")),
      payoff(answerInteger(c, "payoff")),
      emphasis(answerStrings(c, "emphasis")),
      title(answerString(c, "title")),
      caption(answerString(c, "caption")),
      hashtags(answerStrings(c, "hashtags")) {}

Answer StoryPick::toAnswer() const {
    Answer c = Answer::object();
    c["idea"] = idea;
    c["keep"] = keep;
    c["payoff"] = payoff;
    c["emphasis"] = emphasis;
    c["title"] = title;
    c["caption"] = caption;
    c["hashtags"] = hashtags;
    return c;
}

}  // namespace tavo
