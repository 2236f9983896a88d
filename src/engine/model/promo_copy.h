// The promo film's on-screen copy ("copy.json") and its notification cards.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/model/hashing.h"
#include "engine/model/json_fwd.h"

namespace tavo {

// One notification card of the promo film, shown during one fragment.
struct Callout {
    std::int64_t phrase = 0;  // phrase id of the fragment where the milestone is said
    std::string title;        // a few words
    std::string body;         // one short sentence
    std::string symbol;       // a symbol name of the promo film's table

    bool operator==(const Callout&) const = default;
};

struct PromoCopy {
    std::vector<std::string> headline;  // the title card's lines
    std::string windowTitle;            // the mock window's title
    std::vector<Callout> callouts;
    std::map<std::string, std::string> fixes;  // word as transcribed → word meant
    std::string model;                         // who wrote it ("story" when made from a story)

    // Every field, so a field that is never written or read shows in a round trip.
    bool operator==(const PromoCopy&) const = default;
};

json::Value toJson(const Callout& v);
void fromJson(const json::Node& n, Callout& v);
json::Value toJson(const PromoCopy& v);
void fromJson(const json::Node& n, PromoCopy& v);

}  // namespace tavo

template <>
struct std::hash<tavo::Callout> {
    std::size_t operator()(const tavo::Callout& v) const {
        return tavo::hashing::all(v.phrase, v.title, v.body, v.symbol);
    }
};
