/*
 * Turns a Plan into a JSON object and back, field by field through the json helpers. Both
 * functions must use the same keys and agree on which fields are optional, or a written plan
 * cannot be read again.
 */
#include "engine/model/plan.h"

#include "engine/model/json.h"

namespace tavo {

json::Value toJson(const Plan& v) {
    json::Value o = {{"hook", json::encode(v.hook)},         {"body", json::encode(v.body)},
                     {"emphasis", json::encode(v.emphasis)}, {"title", json::encode(v.title)},
                     {"caption", json::encode(v.caption)},   {"hashtags", json::encode(v.hashtags)},
                     {"model", json::encode(v.model)}};
    // These four are written only when present; the reader fetches the same four with getOptional.
    json::setOptional(o, "payoff", v.payoff);
    json::setOptional(o, "payoffEvent", v.payoffEvent);
    json::setOptional(o, "loopLine", v.loopLine);
    json::setOptional(o, "onScreenHook", v.onScreenHook);
    return o;
}

void fromJson(const json::Node& n, Plan& v) {
    // Whole numbers are strict: 2 and 2.0 both read as 2, while 2.5 fails with the key's path.
    v.hook = n.get<std::int64_t>("hook");
    v.body = n.get<std::vector<std::int64_t>>("body");
    v.payoff = n.getOptional<std::int64_t>("payoff");
    v.payoffEvent = n.getOptional<double>("payoffEvent");
    v.loopLine = n.getOptional<std::int64_t>("loopLine");
    v.onScreenHook = n.getOptional<std::string>("onScreenHook");
    v.emphasis = n.get<std::vector<std::string>>("emphasis");
    v.title = n.get<std::string>("title");
    v.caption = n.get<std::string>("caption");
    v.hashtags = n.get<std::vector<std::string>>("hashtags");
    v.model = n.get<std::string>("model");
}

}  // namespace tavo
