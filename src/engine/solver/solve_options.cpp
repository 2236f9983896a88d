/*
 * Converts solve settings to and from JSON, with toJson and fromJson passing the route through its
 * text name.
 */
#include "engine/solver/solve_options.h"

#include "engine/model/json.h"

namespace tavo {

namespace {

// Reading looks names up here but writing uses rawValue, so the spellings in both must match.
constexpr json::NamedValue<Route> kRoutes[] = {{Route::api, "api"}, {Route::free, "free"}};

}  // namespace

// Any route but api is written as "free", so a new one needs a case here and a kRoutes row.
std::string rawValue(Route route) { return route == Route::api ? "api" : "free"; }

std::optional<Route> routeFromRawValue(const std::string& text) {
    for (const auto& entry : kRoutes)
        if (text == entry.name) return entry.value;
    return std::nullopt;
}

json::Value encode(Route route) { return json::Value(rawValue(route)); }

void decode(const json::Node& n, Route& route) { route = json::decodeNamed(n, kRoutes); }

json::Value toJson(const SolveOptions& v) {
    json::Value o = json::Value::object();
    o["route"] = encode(v.route);
    o["minSeconds"] = json::encode(v.minSeconds);
    o["maxSeconds"] = json::encode(v.maxSeconds);
    json::setOptional(o, "dropAt", v.dropAt);
    o["style"] = json::encode(v.style);
    o["fps"] = json::encode(v.fps);
    return o;
}

// Numbers are not range-checked here; solve later throws Failure for an fps of 0 or 2000, for
// example.
void fromJson(const json::Node& n, SolveOptions& v) {
    v.route = n.get<Route>("route");
    v.minSeconds = n.get<double>("minSeconds");
    v.maxSeconds = n.get<double>("maxSeconds");
    v.dropAt = n.getOptional<double>("dropAt");
    v.style = n.get<std::string>("style");
    v.fps = n.get<double>("fps");
}

}  // namespace tavo
