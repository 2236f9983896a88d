/*
 * Derives a film's plan and on-screen copy from its story, and converts the story to and from
 * JSON. plan() and copy() only read the story and return new values, so both can be called in any
 * order and later changes to the story don't reach what they returned. The Correction and Trim
 * pairs serve the lists inside Story.
 */
#include "engine/model/story.h"

#include "engine/model/json.h"

namespace tavo {

Plan Story::plan() const {
    Plan p;
    // With keep = {7, 3, 9} the hook is 7 and the body {3, 9}. The test comes first because
    // front() on an empty vector is undefined.
    p.hook = keep.empty() ? 0 : keep.front();
    if (keep.size() > 1) p.body.assign(keep.begin() + 1, keep.end());
    // Copied as it is: the payoff's id also stays in the body when keep lists it after the hook.
    p.payoff = payoff;
    std::string hook;
    for (std::size_t i = 0; i < headline.size(); ++i) {
        // The space goes before each line but the first, so {"Cut", "in minutes"} gives "Cut in
        // minutes" with no space at the end.
        if (i) hook += ' ';
        hook += headline[i];
    }
    // Set even when there are no headline lines: the hook is then an empty text, not an absent
    // one.
    p.onScreenHook = hook;
    p.title = title;
    p.caption = caption;
    p.hashtags = hashtags;
    p.model = "story";
    return p;
}

// The values follow the order in which PromoCopy declares its fields; the {} is the empty fixes
// map.
PromoCopy Story::copy() const { return PromoCopy{headline, windowTitle, callouts, {}, "story"}; }

json::Value toJson(const Correction& v) {
    json::Value o = {{"heard", json::encode(v.heard)}, {"meant", json::encode(v.meant)}};
    json::setOptional(o, "phrase", v.phrase);
    return o;
}

void fromJson(const json::Node& n, Correction& v) {
    v.heard = n.get<std::string>("heard");
    v.meant = n.get<std::string>("meant");
    v.phrase = n.getOptional<std::int64_t>("phrase");
}

json::Value toJson(const Trim& v) { return {{"phrase", json::encode(v.phrase)}, {"keep", json::encode(v.keep)}}; }

void fromJson(const json::Node& n, Trim& v) {
    v.phrase = n.get<std::int64_t>("phrase");
    v.keep = n.get<std::vector<std::string>>("keep");
}

json::Value toJson(const Story& v) {
    json::Value o = {{"corrections", json::encode(v.corrections)}, {"keep", json::encode(v.keep)},
                     {"headline", json::encode(v.headline)},       {"windowTitle", json::encode(v.windowTitle)},
                     {"callouts", json::encode(v.callouts)},       {"title", json::encode(v.title)},
                     {"caption", json::encode(v.caption)},         {"hashtags", json::encode(v.hashtags)}};
    json::setOptional(o, "payoff", v.payoff);
    json::setOptional(o, "trims", v.trims);
    json::setOptional(o, "flags", v.flags);
    return o;
}

void fromJson(const json::Node& n, Story& v) {
    v.corrections = n.get<std::vector<Correction>>("corrections");
    v.keep = n.get<std::vector<std::int64_t>>("keep");
    v.payoff = n.getOptional<std::int64_t>("payoff");
    v.headline = n.get<std::vector<std::string>>("headline");
    v.windowTitle = n.get<std::string>("windowTitle");
    v.callouts = n.get<std::vector<Callout>>("callouts");
    v.title = n.get<std::string>("title");
    v.caption = n.get<std::string>("caption");
    v.hashtags = n.get<std::vector<std::string>>("hashtags");
    v.trims = n.getOptional<std::vector<Trim>>("trims");
    v.flags = n.getOptional<std::vector<std::string>>("flags");
}

}  // namespace tavo
