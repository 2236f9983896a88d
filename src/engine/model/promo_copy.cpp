/*
 * Converts notification cards and the whole promo copy to JSON objects and back, each field under
 * its own name. The Callout pair serves the list of cards inside PromoCopy. A field added to
 * either struct needs a line in both directions.
 */
#include "engine/model/promo_copy.h"

#include "engine/model/json.h"

namespace tavo {

json::Value toJson(const Callout& v) {
    return {{"phrase", json::encode(v.phrase)},
            {"title", json::encode(v.title)},
            {"body", json::encode(v.body)},
            {"symbol", json::encode(v.symbol)}};
}

void fromJson(const json::Node& n, Callout& v) {
    v.phrase = n.get<std::int64_t>("phrase");
    v.title = n.get<std::string>("title");
    v.body = n.get<std::string>("body");
    v.symbol = n.get<std::string>("symbol");
}

json::Value toJson(const PromoCopy& v) {
    return {{"headline", json::encode(v.headline)},
            {"windowTitle", json::encode(v.windowTitle)},
            {"callouts", json::encode(v.callouts)},
            {"fixes", json::encode(v.fixes)},
            {"model", json::encode(v.model)}};
}

void fromJson(const json::Node& n, PromoCopy& v) {
    v.headline = n.get<std::vector<std::string>>("headline");
    v.windowTitle = n.get<std::string>("windowTitle");
    v.callouts = n.get<std::vector<Callout>>("callouts");
    // Keyed by the transcribed word, so each word has one fix at most.
    v.fixes = n.get<std::map<std::string, std::string>>("fixes");
    v.model = n.get<std::string>("model");
}

}  // namespace tavo
